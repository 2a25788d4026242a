// What one database route answers: the JSON body of an HTTP 200, or one
// server error for the whole request (its HTTP status and error body).
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/json_write.h"
#include "base/value.h"
#include "cloud/web/server_errors.h"

namespace ck::server {

// An answer body already written as JSON text.
struct WrittenJson {
  std::string text;
};

using WireReply = std::variant<Map, cloud::web::ServerError, WrittenJson>;

// The answer `json` wrote into `text`, or the error for one it could not
// write (stored data that JSON cannot carry).
WireReply writtenReply(std::string text, const JsonTextWriter& json);

// The documented error `serverErrorCode` (a code of serverErrorTable()) with
// its HTTP status, a fresh uuid and `reason`.
cloud::web::ServerError serverError(std::string_view serverErrorCode, std::string reason);
// Shorthand for the most common one: BAD_REQUEST, 400.
cloud::web::ServerError badRequest(std::string reason);
// The server error a client maps back to `error`'s code (see serverErrorFor),
// with the error's description as reason and its numeric retry hint.
cloud::web::ServerError serverErrorOf(const cloud::Error& error);
// The body of a per-item error inside a 200 answer: the error body with the
// item's identifying key first ("recordName" or "zoneID").
Map itemErrorBody(std::string_view key, Value id, const cloud::web::ServerError& error);

}  // namespace ck::server
