/*
 * Builds errors that carry their description twice, in the field and in the user info, so that
 * readers of either find it.
 */
#include "cloud/error.h"

namespace ck::cloud {
namespace {

constexpr int64_t kThreadRetryAfterSeconds = 1;

}  // namespace

Error makeCloudError(int64_t code, std::string description) {
  Error e;
  e.domain = kErrorDomain;
  e.code = code;
  // Copied, because the next line moves the text away.
  e.localizedDescription = description;
  e.userInfo.set(kLocalizedDescriptionKey, Value(std::move(description)));
  return e;
}

Error threadStartFailure(const std::exception& reason) {
  Error e =
      makeCloudError(kServiceUnavailable,
                     std::string("No thread could be started for the work: ") + reason.what());
  // Joins the description as a second entry.
  e.userInfo.set(kRetryAfterKey, Value(kThreadRetryAfterSeconds));
  return e;
}

}  // namespace ck::cloud
