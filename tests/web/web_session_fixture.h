// A WebSession on libcurl, talking to an in-process local-cloud-server, with
// a token keeper the test reads and can make fail.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/web/auth_token_keeper.h"
#include "cloud/web/http_client.h"
#include "cloud/web/web_session.h"
#include "server/server_fixture.h"

namespace ck::cloud::web::testing {

// Keeps the token in memory and remembers every one it was given. Its calls
// may come from several threads; the test reads the members once they end.
class MemoryTokenKeeper final : public AuthTokenKeeper {
 public:
  std::optional<std::string> current() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return token;
  }
  bool replace(const std::string& next) override {
    std::lock_guard<std::mutex> lock(mutex_);
    given.push_back(next);
    if (refuseToKeep) return false;
    token = next;
    return true;
  }
  bool forget() override {
    std::lock_guard<std::mutex> lock(mutex_);
    token.reset();
    return true;
  }

  std::optional<std::string> token;
  std::vector<std::string> given;  // every token handed to replace(), in order
  bool refuseToKeep = false;

 private:
  std::mutex mutex_;
};

class WebSessionFixture : public ck::server::testing::ServerFixture {
 protected:
  WebServiceAddress address() const {
    return {server_->baseURL(), container_, "development", kApiToken};
  }
  // The session on the current address and keeper, made at first use.
  WebSession& session() {
    if (!session_) session_ = std::make_unique<WebSession>(address(), keeper_, client_);
    return *session_;
  }
  void writeFaults(const std::string& json) const {
    std::ofstream(dir_.file("faults.json")) << json;
  }

  // The error of `answer`, failing the test when it is a success.
  static Error errorOf(const WireAnswer& answer) {
    if (const Error* error = std::get_if<Error>(&answer)) return *error;
    ADD_FAILURE() << "the call succeeded";
    return {};
  }
  // The object of `answer`, failing the test when it is an error.
  static Map objectOf(const WireAnswer& answer) {
    if (const Map* object = std::get_if<Map>(&answer)) return *object;
    const Error& error = std::get<Error>(answer);
    ADD_FAILURE() << "error " << error.code << ": " << error.localizedDescription;
    return {};
  }

  // Fails the test when the API token or any web auth token the user held
  // shows anywhere in the error's texts.
  void expectNoSecretIn(const Error& error) const {
    std::vector<std::string> secrets = keeper_.given;
    secrets.insert(secrets.end(),
                   {kApiToken, kUserToken, ck::server::testing::queryEscaped(kUserToken)});
    std::vector<std::string> texts = {error.domain, error.localizedDescription};
    for (const auto& entry : error.userInfo) {
      texts.push_back(entry.key);
      if (entry.value.isString()) texts.push_back(entry.value.asString());
    }
    for (const std::string& text : texts)
      for (const std::string& secret : secrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret in: " << text;
  }

  MemoryTokenKeeper keeper_;
  CurlHttpClient client_;
  std::unique_ptr<WebSession> session_;
};

}  // namespace ck::cloud::web::testing
