#include "server/http_answers.h"

#include <httplib.h>

#include "base/json_write.h"

namespace ck::server {

namespace {

// Sets the body without copying it, as set_content would.
void answerText(httplib::Response& res, int status, std::string text) {
  res.status = status;
  res.body = std::move(text);
  res.headers.erase("Content-Type");
  res.set_header("Content-Type", kJsonContentType);
}

}  // namespace

void answerJson(httplib::Response& res, int status, const Map& body) {
  std::optional<std::string> text = writeJson(body);
  if (!text) {
    // Only stored data that JSON cannot carry gets here.
    answerError(res, serverError("INTERNAL_ERROR", "the answer could not be written as JSON"));
    return;
  }
  answerText(res, status, std::move(*text));
}

std::string errorBodyText(const cloud::web::ServerError& error) {
  std::optional<std::string> text = writeJson(cloud::web::errorBody(error));
  return text ? std::move(*text) : std::string("{}");
}

void answerError(httplib::Response& res, const cloud::web::ServerError& error) {
  answerText(res, error.httpStatus, errorBodyText(error));
}

// Text that is already JSON is moved into the body as it stands; only a Map still has to be
// written, and that can turn the 200 into an error.
void answerReply(httplib::Response& res, WireReply reply) {
  if (const auto* error = std::get_if<cloud::web::ServerError>(&reply))
    return answerError(res, *error);
  if (auto* written = std::get_if<WrittenJson>(&reply))
    return answerText(res, 200, std::move(written->text));
  answerJson(res, 200, std::get<Map>(reply));
}

void answerBareStatus(httplib::Response& res, int status) {
  res.status = status;
  res.set_content("injected HTTP status " + std::to_string(status) + "\n", "text/plain");
}

void answerCutOff(httplib::Response& res) {
  // The start of an answer a client would read, padded as JSON allows.
  static constexpr size_t kAnnounced = 2048;
  std::string start = "{\"records\": [";
  start.resize(kAnnounced / 2, ' ');
  res.status = 200;
  res.set_content_provider(kAnnounced, kJsonContentType,
                           [start](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset == 0) sink.write(start.data(), start.size());
                             return false;  // the rest never comes
                           });
}

}  // namespace ck::server
