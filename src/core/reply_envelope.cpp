/*
 * Builds the opening keys of replies, as maps that the caller extends.
 */
#include "core/reply_envelope.h"

#include "core/error_codes.h"

namespace ck {

Map replyFor(OptValue req) {
  Map reply;
  // A request without `req` gets no such key, rather than a null one.
  if (req) reply.set("req", std::move(*req));
  return reply;
}

Map failureReply(OptValue req, std::string code) {
  Map reply = replyFor(std::move(req));
  reply.set("ok", false);
  reply.set("error", std::move(code));
  return reply;
}

Map failureReply(OptValue req, const cloud::Error& error) {
  Map reply = errorDetail(error);
  if (req) reply.set("req", std::move(*req));
  reply.set("ok", false);
  return reply;
}

}  // namespace ck
