// The account status as users/caller tells it.
//
// Readings where the reference leaves a choice:
// - 200 is available (1) whatever the body holds: the call only succeeds for
//   a signed-in user.
// - 421 (AUTHENTICATION_REQUIRED: no web auth token, or one the service no
//   longer takes) with a redirectURL is no account (3), not an error, so that
//   hello can offer the sign-in address. Without a redirectURL it cannot be
//   told from a 401 and stays the error 9: there is no place to sign in.
// - Every other failure is an error with status 0 (couldNotDetermine): 401
//   (AUTHENTICATION_FAILED) is 9, a transport failure 3 or 4. A 401 leaves
//   the web auth token where it is: the service gives it for a rejected API
//   token too, and the user's token may still be good.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/error.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

// The call that tells who is signed in.
inline constexpr const char* kCallerOp = "users/caller";

struct AccountCheck {
  int64_t status = 0;  // an AccountStatus
  std::optional<Error> error;
  // Where to sign in, when the service named a place with its 421.
  std::optional<std::string> signInURL;
};

AccountCheck checkAccount(WebSession& session);

}  // namespace ck::cloud::web
