/*
 * Runs a small HTTP server on a thread of its own and passes one token from its request handler to
 * the thread that waits for it. The handler stores the token under the mutex and then signals;
 * waitForToken sleeps until that happens or its deadline passes. start must have succeeded before
 * a token can arrive.
 */
#include "host/sign_in_listener.h"

#include <httplib.h>

namespace ck {
namespace {

constexpr const char* kSignedInPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Signed in</title></head>\n<body><p>You are signed in. You can close this window "
    "and go back to the helper.</p></body></html>\n";
constexpr const char* kNoTokenPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>No sign-in</title></head>\n<body><p>This address waits for a sign-in, and this "
    "request carried none.</p></body></html>\n";

void answer(httplib::Response& res, int status, const char* page) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Security-Policy", "default-src 'none'");
  res.set_content(page, "text/html; charset=utf-8");
}

}  // namespace

SignInListener::SignInListener() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::string token = req.get_param_value(kWebAuthTokenParameter);
    // An absent parameter reads as an empty string, so a request such as a browser's for an icon
    // gets a 400 and the wait goes on.
    if (token.empty()) return answer(res, 400, kNoTokenPage);
    take(token);
    answer(res, 200, kSignedInPage);
  });
}

SignInListener::~SignInListener() {
  // There is no thread to stop when start was never called or could not bind.
  if (!serving_.joinable()) return;
  server_->stop();
  serving_.join();
}

bool SignInListener::start(uint16_t port) {
  // Binding on the caller's thread lets a taken port be reported as the return value.
  if (!server_->bind_to_port("127.0.0.1", port)) return false;
  serving_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() must find the server running, or the thread would never end.
  while (!server_->is_running()) std::this_thread::yield();
  return true;
}

std::optional<std::string> SignInListener::waitForToken(std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(mutex_);
  // A wake-up may come without a token, so the condition is tested again; the fixed deadline keeps
  // such wake-ups from lengthening the wait.
  while (!token_)
    if (!arrived_.waitUntil(mutex_, deadline)) break;
  return token_;
}

void SignInListener::take(const std::string& token) {
  {
    MutexLock lock(mutex_);
    // The first token stays, so reloading the page changes nothing.
    if (token_) return;
    token_ = token;
  }
  arrived_.notifyAll();
}

}  // namespace ck
