/*
 * Pairs a fixed cloud error code with a readable sentence for each failure, so that callers can
 * branch on the code while the appended detail serves whoever reads the message.
 */
#include "cloud/web/web_errors.h"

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

}  // namespace ck::cloud::web
