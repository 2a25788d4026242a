#include "core/cloudkit_core.h"

namespace ck {

// TEMPORARY until record building lands.
std::optional<cloud::Record> CloudKitCore::makeRecord(const std::string&, const std::string&,
                                                      const Map&) const {
  return std::nullopt;
}

}  // namespace ck
