/*
 * Builds a record through the same buildRecord as a push; the fields are copied, so the caller's
 * map stays intact.
 */
#include "core/cloudkit_core.h"
#include "push/record_builder.h"

namespace ck {

std::optional<cloud::Record> CloudKitCore::makeRecord(const std::string& type,
                                                      const std::string& name,
                                                      const Map& fields) const {
  return buildRecord(type, name, fields, zoneID());
}

}  // namespace ck
