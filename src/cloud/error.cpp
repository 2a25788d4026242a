#include "cloud/error.h"

namespace ck::cloud {

Error makeCloudError(int64_t code, std::string description) {
  Error e;
  e.domain = kErrorDomain;
  e.code = code;
  e.localizedDescription = description;
  e.userInfo.set(kLocalizedDescriptionKey, Value(std::move(description)));
  return e;
}

}  // namespace ck::cloud
