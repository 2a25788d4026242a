// The server's own sign-in page, where a client's AUTHENTICATION_REQUIRED
// redirect leads: the user gives the sign-in code the server printed at
// start and is sent on to the callback URL with a new web auth token.
//
// A code at all because loopback is reachable by every user of the machine:
// without one, anyone local could sign in and read this user's notes.
#pragma once

#include <string>

#include "server/clock.h"
#include "server/sign_in_callback.h"
#include "server/web_auth.h"

namespace httplib {
class Server;
}

namespace ck::server {

inline constexpr char kSignInPath[] = "/signin";
// The form holds a code and a box to tick: a few KB is plenty.
inline constexpr size_t kMaxSignInFormBytes = 4 * 1024;

struct SignInSettings {
  // --sign-in-callback; empty when the server was started without one.
  std::string callbackURL;
  // The code the user must give; an empty one admits nobody.
  std::string code;
  CallbackTokenForm tokenForm = CallbackTokenForm::kUnencoded;
};

// GET kSignInPath: the page. POST kSignInPath (form fields `code` and `keep`):
// 303 to the callback with a new token; 401 and the page again for a wrong or
// missing code; 400 when there is no usable callback to send a token to; 413
// with the service's error body for a form over kMaxSignInFormBytes. A
// client with wrong codes behind it waits (429 with Retry-After) and is then
// locked out (403); see SignInAttempts.
void addSignInRoutes(httplib::Server& server, WebAuthSessions& sessions, SignInSettings settings,
                     const Clock& clock = systemClock());

}  // namespace ck::server
