// Where the sign-in page sends the browser once the user has signed in: the
// callback URL the server was started with, the new token in its query.
#pragma once

#include <string>
#include <string_view>

namespace ck::server {

// Whether `url` can take the browser back to the client: http:// or https://
// with a host, printable ASCII only (nothing that could split a header).
bool isUsableCallbackURL(std::string_view url);

// How the token is written into the callback's query.
enum class CallbackTokenForm {
  // As minted, "+", "/" and "=" included: what the service is seen to send,
  // so a client must decode only %XX and never read "+" as a space.
  kUnencoded,
  // Percent-encoded, for clients whose query parser turns "+" into a space.
  kPercentEncoded,
};

// `callbackURL` with `ckWebAuthToken=<token>` added to its query (before any
// fragment). Tokens are Base64, so even unencoded they are printable and
// hold no "&" or "#" that could end the value early.
std::string callbackWithToken(std::string_view callbackURL, std::string_view token,
                              CallbackTokenForm form);

}  // namespace ck::server
