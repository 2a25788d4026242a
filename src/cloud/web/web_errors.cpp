#include "cloud/web/web_errors.h"

#include "base/json_parse.h"

namespace ck::cloud::web {

Error missingApiToken() {
  return makeCloudError(kMissingEntitlement,
                        "The web backend has no API token: set CORVANTIS_ICLOUD_WEB_API_TOKEN or "
                        "build with CK_WEB_API_TOKEN");
}

Error unreadableAnswer(const std::string& what) {
  return makeCloudError(kInternalError, "The cloud service's answer cannot be read: " + what);
}

Error syncTokenRefused(const std::string& reason) {
  return makeCloudError(kChangeTokenExpired,
                        "The cloud service no longer takes this change token: " + reason);
}

// Only the transport's description survives; its code is replaced. A kNetworkFailure passed in
// comes out as kServerResponseLost.
Error modifyAnswerLost(const Error& transport) {
  return makeCloudError(kServerResponseLost,
                        "The answer to a modify was lost; its changes may or may not have been "
                        "applied: " +
                            transport.localizedDescription);
}

std::optional<Error> bareUploadFailure(const HttpAnswer& answer) {
  if (answer.failure || (answer.status >= 200 && answer.status < 300)) return std::nullopt;
  std::string text = answer.body;
  JsonObjectParser parser;
  if (std::optional<Map> body = parser.parseObject(text); body && body->find("serverErrorCode"))
    return std::nullopt;
  int status = answer.status;
  int64_t code = status == 401                   ? kNotAuthenticated
                 : status == 403                 ? kPermissionFailure
                 : status == 413                 ? kLimitExceeded
                 : status == 429                 ? kRequestRateLimited
                 : status >= 400 && status < 500 ? kServerRejectedRequest
                 : status >= 500 && status < 600 ? kServiceUnavailable
                                                 : kInternalError;
  // The body is not echoed: it is the host's, of unknown size and content.
  return makeCloudError(code, "The upload host answered HTTP " + std::to_string(status));
}

}  // namespace ck::cloud::web
