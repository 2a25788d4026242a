// What an HTTP answer of the web services means: the JSON object a call
// asked for, or the service error it stands for.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/json_parse.h"
#include "base/value.h"
#include "cloud/error.h"
#include "cloud/web/http_client.h"

namespace ck::cloud::web {

// User-info key of the sign-in address that an AUTHENTICATION_REQUIRED
// answer (HTTP 421) carries: the page where the user signs in to get a web
// auth token. Text; absent when the answer gave none.
inline constexpr const char* kWebSignInURLKey = "CKWebSignInURL";

using WireAnswer = std::variant<Map, Error>;

// The sign-in address `error` carries under kWebSignInURLKey, if any.
std::optional<std::string> signInURLOf(const Error& error);

// The error `answer` stands for, or nothing for a 2xx that arrived whole:
// - the transport's failure, whatever came before it;
// - an error body (one with a serverErrorCode) maps as the server error table
//   says, keeping a 421's redirectURL under kWebSignInURLKey;
// - any other body (none, not JSON, JSON without a serverErrorCode) by the
//   status: 4xx is 15 (serverRejectedRequest), 5xx 6 (serviceUnavailable),
//   anything else 1 (internalError).
std::optional<Error> answerError(const HttpAnswer& answer);

// The JSON object of a 2xx answer, or its error: answerError's, or 1
// (internalError) when the body is not one JSON object.
WireAnswer readWireAnswer(HttpAnswer answer);
// The same through `parser`, whose buffers a run of long answers reuses.
WireAnswer readWireAnswer(HttpAnswer answer, JsonObjectParser& parser);

}  // namespace ck::cloud::web
