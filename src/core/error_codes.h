// Every failure reported to the host becomes a short code and a detail object.
#pragma once

#include <string>

#include "base/value.h"
#include "cloud/error.h"

namespace ck {

// "change-token-expired", "ckerror-12", "non-cloudkit-260", ...
std::string errorCode(const cloud::Error& error);

// `error`, `message`, and when the user info gives them `retryAfterSeconds`
// and `detail` (every entry but the description, cut at 600 characters).
Map errorDetail(const cloud::Error& error);

// Plain text of a user-info value as `detail` shows it.
std::string renderUserInfoValue(const Value& value);

}  // namespace ck
