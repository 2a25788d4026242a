// Writing the server's answers into an HTTP response: JSON bodies, error
// bodies with their statuses, and the two faults a plan may ask for.
#pragma once

#include "base/value.h"
#include "cloud/web/server_errors.h"
#include "server/wire_reply.h"

namespace httplib {
struct Response;
}

namespace ck::server {

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// The error body of `error` as JSON text.
std::string errorBodyText(const cloud::web::ServerError& error);

void answerJson(httplib::Response& res, int status, const Map& body);
// The error's HTTP status and its error body.
void answerError(httplib::Response& res, const cloud::web::ServerError& error);
// 200 with the body, or the error.
void answerReply(httplib::Response& res, WireReply reply);
// A bare status with a plain-text body and no error body, as a proxy or a
// load balancer in front of the service might answer.
void answerBareStatus(httplib::Response& res, int status);
// The head and half of the body it announces go out, then the connection
// closes: an answer cut off part way, as a failing network leaves it.
void answerCutOff(httplib::Response& res);

}  // namespace ck::server
