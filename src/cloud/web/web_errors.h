// The errors the web backend makes itself, beside those the service answers.
#pragma once

#include <string>

#include "cloud/error.h"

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

}  // namespace ck::cloud::web
