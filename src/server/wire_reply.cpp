/*
 * Builds the error values and bodies the routes answer with. The other makers of errors go through
 * serverError, which gives each one its own uuid and takes the status from the shared table;
 * itemErrorBody then turns such an error into an entry of a 200 answer.
 */
#include "server/wire_reply.h"

#include "base/uuid_text.h"

namespace ck::server {

using cloud::web::ServerError;

ServerError serverError(std::string_view serverErrorCode, std::string reason) {
  ServerError error;
  error.uuid = newUUIDString();
  error.serverErrorCode = std::string(serverErrorCode);
  // A code that the table lacks leaves httpStatus at its default.
  for (const auto& kind : cloud::web::serverErrorTable())
    if (kind.serverErrorCode == serverErrorCode) error.httpStatus = kind.httpStatus;
  error.reason = std::move(reason);
  return error;
}

WireReply writtenReply(std::string text, const JsonTextWriter& json) {
  if (!json.ok()) return serverError("INTERNAL_ERROR", "the answer could not be written as JSON");
  return WrittenJson{std::move(text)};
}

ServerError badRequest(std::string reason) { return serverError("BAD_REQUEST", std::move(reason)); }

ServerError serverErrorOf(const cloud::Error& error) {
  ServerError out = serverError(cloud::web::serverErrorFor(error.code).serverErrorCode,
                                error.localizedDescription);
  // A retry hint that is not a number is ignored.
  if (const Value* retry = error.userInfo.find(cloud::kRetryAfterKey); retry && retry->isNumber())
    out.retryAfter = retry->numberAsDouble();
  return out;
}

Map itemErrorBody(std::string_view key, Value id, const ServerError& error) {
  Map body;
  body.set(std::string(key), std::move(id));
  for (auto& entry : cloud::web::errorBody(error)) body.set(entry.key, entry.value);
  return body;
}

}  // namespace ck::server
