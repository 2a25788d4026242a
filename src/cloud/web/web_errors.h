// The errors the web backend makes itself, beside those the service answers.
#pragma once

#include <string>

#include "cloud/error.h"
#include "cloud/web/http_client.h"

namespace ck::cloud::web {

// No API token is configured: no call is made. Code 8 (missingEntitlement):
// like an app without its entitlement, the build or the environment lacks
// what the service requires of every caller; signing in would not help.
Error missingApiToken();

// The service answered with a shape this backend cannot read (a key missing
// or of the wrong type): 1 (internalError), naming what was wrong.
Error unreadableAnswer(const std::string& what);

// The service refused the sync token a fetch sent: 21 (changeTokenExpired),
// so that the next fetch starts over without one.
Error syncTokenRefused(const std::string& reason);

// The answer to a modify that may have been applied was lost: 34
// (serverResponseLost), keeping the transport's description.
Error modifyAnswerLost(const Error& transport);

// The error of an upload host's answer with a failure status and no error
// body of the service's own (the host answers bare HTTP statuses), mapped as
// its statuses mean: 401 is 9 (notAuthenticated), 403 10 (permissionFailure),
// 413 27 (limitExceeded: the file is larger than the host takes), 429 7
// (requestRateLimited), any other 4xx 15 (serverRejectedRequest), 5xx 6
// (serviceUnavailable). Nothing for a success, a transport failure or an
// answer that carries a serverErrorCode, which map as every answer does.
std::optional<Error> bareUploadFailure(const HttpAnswer& answer);

}  // namespace ck::cloud::web
