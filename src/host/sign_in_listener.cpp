#include "host/sign_in_listener.h"

#include <httplib.h>

#include "host/sign_in_admission.h"
#include "host/sign_in_callback_query.h"
#include "host/sign_in_pages.h"
#include "http/html_page.h"

namespace ck {
namespace {

using namespace std::chrono_literals;

std::optional<std::string_view> headerOf(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  auto found = req.headers.find(name);
  return std::string_view(found->second);
}

bool carriesBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

void answerWith(httplib::Response& res, SignInAnswer answer) {
  http::answerWithHtml(res, answer.status, std::move(answer.html));
}

http::FrontPolicy signInFrontPolicy() {
  http::FrontPolicy policy;
  policy.maxBody = [](std::string_view, std::string_view) -> size_t { return 0; };
  policy.refusal = [](int status, const std::string&) {
    return std::pair<std::string, std::string>("text/html; charset=utf-8",
                                               pageOfFrontRefusal(status).html);
  };
  return policy;
}

}  // namespace

http::FrontLimits signInFrontLimits() {
  http::FrontLimits limits;
  // A browser's navigation sends a head of one or two KB, the token's
  // address included.
  limits.maxHeadBytes = 16 * 1024;
  limits.maxHeaderCount = 50;
  // A connection that sends nothing, or dawdles over its head, is dropped
  // within a few seconds.
  limits.headTimeout = 5s;
  limits.idleTimeout = 5s;
  limits.bodyStallTimeout = 5s;
  limits.writeTimeout = 5s;
  limits.slowGrace = 2s;
  limits.minBytesPerSecond = 1024;
  limits.maxConnections = 16;
  limits.listenBacklog = 16;
  // Pages wait for the round to settle: room for the browser's retries and
  // a few strangers besides.
  limits.workers = 6;
  limits.maxRequestsPerConnection = 100;
  return limits;
}

SignInListener::SignInListener(SignInRound& round, http::FrontLimits limits)
    : round_(round), front_(limits, signInFrontPolicy()) {
  // Every request is answered here, before the HTTP library would read a
  // body or look for a route.
  front_.routes().set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        answer(req, res);
        return httplib::Server::HandlerResponse::Handled;
      });
}

SignInListener::~SignInListener() {
  round_.close();
  front_.stop();
  if (serving_.joinable()) serving_.join();
}

std::variant<uint16_t, std::string> SignInListener::start(uint16_t port) {
  auto bound = front_.bind("127.0.0.1", port);
  if (auto* why = std::get_if<std::string>(&bound)) return *why;
  serving_ = std::thread([this] { front_.serve(); });
  return static_cast<uint16_t>(std::get<int>(bound));
}

void SignInListener::answer(const httplib::Request& req, httplib::Response& res) {
  std::string_view target = req.target;
  size_t question = target.find('?');
  SignInRequest request{req.method, target.substr(0, question), carriesBody(req),
                        headerOf(req, "Sec-Fetch-Dest"), headerOf(req, "Sec-Fetch-Mode")};
  SignInAdmission admission = admitSignInRequest(request);
  if (admission != SignInAdmission::kAdmitted) {
    if (admission == SignInAdmission::kMethodNotAllowed) res.set_header("Allow", "GET");
    return answerWith(res, pageOfRefusal(admission));
  }
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  auto token = tokenOfCallbackQuery(query);
  if (auto* problem = std::get_if<CallbackQueryProblem>(&token))
    return answerWith(res, pageOfQueryProblem(*problem));
  answerWith(res, pageOfOutcome(round_.offer(std::get<std::string>(token))));
}

}  // namespace ck
