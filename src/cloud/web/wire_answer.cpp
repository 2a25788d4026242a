/*
 * Sorts an HttpAnswer into a JSON object or an Error. answerError runs first and looks at the
 * transport failure, then the status, then the error body; only a 2xx that passes it has its body
 * parsed as the result. Both readWireAnswer forms share that path and differ only in who owns the
 * parser.
 */
#include "cloud/web/wire_answer.h"

#include <string>

#include "base/json_parse.h"
#include "cloud/web/server_errors.h"

namespace ck::cloud::web {
namespace {

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Consumes `body`.
std::optional<Map> jsonObjectOf(std::string& body) {
  JsonObjectParser parser;
  return parser.parseObject(body);
}

int64_t codeOfStatusClass(int status) {
  if (status >= 400 && status < 500) return kServerRejectedRequest;
  if (status >= 500 && status < 600) return kServiceUnavailable;
  return kInternalError;
}

Error errorOf(const ServerError& serverError) {
  Error error = cloudErrorOf(serverError);
  // Both conditions matter: without a redirectURL the key stays absent, so signInURLOf gives
  // nothing instead of an empty address.
  if (serverError.serverErrorCode == "AUTHENTICATION_REQUIRED" && serverError.redirectURL)
    error.userInfo.set(kWebSignInURLKey, *serverError.redirectURL);
  return error;
}

}  // namespace

std::optional<std::string> signInURLOf(const Error& error) {
  const Value* url = error.userInfo.find(kWebSignInURLKey);
  // A value under the key that is not text is treated as absent.
  if (url && url->isString()) return url->asString();
  return std::nullopt;
}

std::optional<Error> answerError(const HttpAnswer& answer) {
  // Checked before the status, since a transfer can break off after a 200 has already arrived.
  if (answer.failure) return answer.failure;
  if (isSuccess(answer.status)) return std::nullopt;
  // Parsing consumes its input and `answer` is const, so a copy is parsed. Successful answers have
  // returned by now and never pay for it.
  std::string text = answer.body;
  if (std::optional<Map> body = jsonObjectOf(text))
    if (std::optional<ServerError> serverError = readErrorBody(*body, answer.status))
      return errorOf(*serverError);
  // The body is not echoed: it is the server's, of unknown size and content.
  return makeCloudError(codeOfStatusClass(answer.status), "The cloud service answered HTTP " +
                                                              std::to_string(answer.status) +
                                                              " without an error it describes");
}

WireAnswer readWireAnswer(HttpAnswer answer) {
  JsonObjectParser parser;
  return readWireAnswer(std::move(answer), parser);
}

WireAnswer readWireAnswer(HttpAnswer answer, JsonObjectParser& parser) {
  if (std::optional<Error> error = answerError(answer)) return *std::move(error);
  int status = answer.status;
  if (std::optional<Map> body = parser.parseObject(answer.body)) return *std::move(body);
  return makeCloudError(kInternalError, "The cloud service answered HTTP " +
                                            std::to_string(status) +
                                            " with a body that is not a JSON object");
}

}  // namespace ck::cloud::web
