// Which requests to the sign-in listener may hand it a token: a browser's
// top-level navigation to the callback path, and nothing else.
//
// A web page the user visits meanwhile can make the browser request the
// loopback port too (an image, a script, a frame, a fetch); browsers mark
// such requests with Fetch Metadata, which a page cannot forge. Browsers too
// old to send it are still served.
#pragma once

#include <optional>
#include <string_view>

namespace ck {

// Where the service sends the browser back: the API token's sign-in callback
// is http://127.0.0.1:<port>/.
inline constexpr const char* kSignInCallbackPath = "/";

struct SignInRequest {
  std::string_view method;
  std::string_view path;  // the target up to its "?"
  bool hasBody = false;   // a Transfer-Encoding, or a Content-Length above 0
  // The Sec-Fetch-Dest and Sec-Fetch-Mode headers, when sent.
  std::optional<std::string_view> fetchDest;
  std::optional<std::string_view> fetchMode;
};

enum class SignInAdmission {
  kAdmitted,
  kNotFound,          // another path
  kMethodNotAllowed,  // anything but GET
  kBodyNotAllowed,
  kNotNavigation,  // Fetch Metadata names a subresource, a frame or a script's request
};

SignInAdmission admitSignInRequest(const SignInRequest& request);

// The HTTP status that refuses a request for `admission` (200 for kAdmitted).
int statusOf(SignInAdmission admission);

}  // namespace ck
