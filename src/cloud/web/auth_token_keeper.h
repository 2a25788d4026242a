// Where the web backend keeps the user's web auth token: read before a call,
// replaced after every answer that hands out a new one, forgotten at sign-out
// or when the service no longer takes it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ck::cloud::web {

class AuthTokenKeeper {
 public:
  virtual ~AuthTokenKeeper() = default;
  // The token to send, or nothing when the user has not signed in.
  virtual std::optional<std::string> current() = 0;
  // Keeps `token` in place of the one kept; false when it could not be kept
  // (the caller goes on with it in memory).
  virtual bool replace(const std::string& token) = 0;
  // Drops the kept token; false when it could not be removed.
  virtual bool forget() = 0;

  // Held by a call from reading the token to keeping the next one, so that
  // other processes that keep the same token wait their turn.
  class Turn {
   public:
    virtual ~Turn() = default;
  };
  // Waits for the turn; nothing when no other process shares the token.
  virtual std::unique_ptr<Turn> takeTurn() { return nullptr; }
};

}  // namespace ck::cloud::web
