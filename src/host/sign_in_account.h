// The calls the sign-in switches make to the web services: the address
// where the user signs in, and whom a web auth token signs in.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cloud/error.h"
#include "cloud/web/auth_token_keeper.h"
#include "cloud/web/web_session.h"

namespace ck {

// Holds the token under test, and the newer one an answer hands out, until
// the account check has passed and the token file may take it. Used from one
// thread.
class HeldToken final : public cloud::web::AuthTokenKeeper {
 public:
  explicit HeldToken(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}
  std::optional<std::string> current() override { return token_; }
  bool replace(const std::string& token) override {
    token_ = token;
    return true;
  }
  bool forget() override {
    token_.reset();
    return true;
  }

 private:
  std::optional<std::string> token_;
};

using AccountAnswer = std::variant<std::string, cloud::Error>;

// The sign-in address of the 421 that users/caller gives a caller without a
// token, or the error that came instead.
AccountAnswer signInAddress(cloud::web::WebSession& session);

// Whom a web auth token signs in, as users/current tells it.
struct SignedInUser {
  std::string recordName;
  // "First Last" where the service gives the names (only for a user who
  // lets others find them), else empty.
  std::string name;

  // The name when there is one, else the record name.
  const std::string& shownName() const { return name.empty() ? recordName : name; }
};
using UserAnswer = std::variant<SignedInUser, cloud::Error>;

// The user that users/current names for the session's token, or the error
// that came instead.
UserAnswer signedInUser(cloud::web::WebSession& session);

}  // namespace ck
