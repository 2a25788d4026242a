// The loopback address that the browser comes back to after the user signs
// in, with the web auth token in the query of its request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/mutex.h"

namespace httplib {
class Server;
}

namespace ck {

inline constexpr const char* kWebAuthTokenParameter = "ckWebAuthToken";

class SignInListener {
 public:
  SignInListener();
  // Stops listening and waits for the server's thread.
  ~SignInListener();
  SignInListener(const SignInListener&) = delete;
  SignInListener& operator=(const SignInListener&) = delete;

  // Listens on 127.0.0.1:`port` only: the token must not be handed to
  // anyone on the network. False when the port cannot be had.
  bool start(uint16_t port);
  // The first token a request to any path carried; nothing when none came
  // within `timeout`.
  std::optional<std::string> waitForToken(std::chrono::seconds timeout) EXCLUDES(mutex_);

 private:
  void take(const std::string& token) EXCLUDES(mutex_);

  std::unique_ptr<httplib::Server> server_;
  std::thread serving_;
  Mutex mutex_;
  CondVar arrived_;
  std::optional<std::string> token_ GUARDED_BY(mutex_);
};

}  // namespace ck
