#include "server/http_answers.h"

#include <httplib.h>

#include "base/json_write.h"

namespace ck::server {

void answerJson(httplib::Response& res, int status, const Map& body) {
  std::optional<std::string> text = writeJson(body);
  if (!text) {
    // Only stored data that JSON cannot carry gets here.
    answerError(res, serverError("INTERNAL_ERROR", "the answer could not be written as JSON"));
    return;
  }
  res.status = status;
  res.set_content(std::move(*text), "application/json; charset=utf-8");
}

void answerError(httplib::Response& res, const cloud::web::ServerError& error) {
  std::optional<std::string> text = writeJson(cloud::web::errorBody(error));
  res.status = error.httpStatus;
  res.set_content(text ? std::move(*text) : std::string("{}"), "application/json; charset=utf-8");
}

void answerReply(httplib::Response& res, const WireReply& reply) {
  if (const auto* error = std::get_if<cloud::web::ServerError>(&reply))
    return answerError(res, *error);
  answerJson(res, 200, std::get<Map>(reply));
}

void answerBareStatus(httplib::Response& res, int status) {
  res.status = status;
  res.set_content("injected HTTP status " + std::to_string(status) + "\n", "text/plain");
}

void answerDroppedConnection(httplib::Response& res) {
  res.status = 200;
  res.set_chunked_content_provider("application/json",
                                   [](size_t, httplib::DataSink&) { return false; });
}

}  // namespace ck::server
