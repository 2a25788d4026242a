// Where the sign-in page sends the browser once the user has signed in: the
// callback URL the server was started with, the new token in its query.
#pragma once

#include <string>
#include <string_view>

namespace ck::server {

// Whether `url` can take the browser back to the client: http:// or https://
// with a host, printable ASCII only (nothing that could split a header).
bool isUsableCallbackURL(std::string_view url);

// `callbackURL` with `ckWebAuthToken=<token>` added to its query (before any
// fragment), the token percent-encoded since Base64 holds "+", "/" and "=".
std::string callbackWithToken(std::string_view callbackURL, std::string_view token);

}  // namespace ck::server
