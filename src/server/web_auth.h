// Web auth tokens of the server's one user: minted at sign-in, rotated on
// every answer, expiring after their lifetime.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "server/clock.h"

namespace ck::server {

struct TokenLifetimes {
  std::chrono::seconds standard{std::chrono::minutes(30)};
  std::chrono::seconds keptSignedIn{std::chrono::hours(24 * 14)};  // "keep me signed in"
};

// Whether a token stays valid once its successor has been handed out.
enum class TokenRotation { kPreviousStaysValid, kSingleUse };

class WebAuthSessions {
 public:
  WebAuthSessions(const Clock& clock, TokenLifetimes lifetimes, TokenRotation rotation);

  // A new token for the user who just signed in.
  std::string signIn(bool keepSignedIn);
  // Makes `token` (given on the command line) a valid token from now on, as
  // if just minted.
  void admit(std::string_view token, bool keepSignedIn);
  // When `token` is valid now: its successor, to be sent back with the
  // answer. Else nothing.
  std::optional<std::string> rotate(std::string_view token);
};

}  // namespace ck::server
