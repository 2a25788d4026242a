/*
 * Words the kLimitExceeded error with both numbers, so 401 items read as 401 records and
 * deletions, at most 400.
 */
#include "cloud/service_limits.h"

#include <string>

namespace ck::cloud {

Error tooManyItems(size_t count) {
  return makeCloudError(kLimitExceeded, "Too many items in one request: " + std::to_string(count) +
                                            " records and deletions, at most " +
                                            std::to_string(kMaxItemsPerModify));
}

}  // namespace ck::cloud
