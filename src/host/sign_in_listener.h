// The loopback address that the browser comes back to after the user signs
// in, with the web auth token in the query of its request. Served by the
// same HTTP front as local-cloud-server, with limits for one browser that
// sends one small GET: a client that sends too much, too slowly or nothing
// at all is cut off, and no client can keep the sign-in open.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <variant>

#include "host/sign_in_round.h"
#include "http/http_front.h"

namespace ck {

http::FrontLimits signInFrontLimits();

class SignInListener {
 public:
  // Every token a request admitted on the callback path brings goes to
  // `round`, and the page answered is the one it gives.
  explicit SignInListener(SignInRound& round, http::FrontLimits limits = signInFrontLimits());
  // Lets the pages still waiting answer, then stops listening and waits
  // for the front's thread.
  ~SignInListener();
  SignInListener(const SignInListener&) = delete;
  SignInListener& operator=(const SignInListener&) = delete;

  // Listens on 127.0.0.1:`port` only (0: a free port), so that the token is
  // never handed to anyone on the network; the port, or why it cannot.
  std::variant<uint16_t, std::string> start(uint16_t port);

 private:
  void answer(const httplib::Request& req, httplib::Response& res);

  SignInRound& round_;
  http::HttpFront front_;
  std::thread serving_;
};

}  // namespace ck
