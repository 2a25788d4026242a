#include "push/push_replies.h"

#include "core/reply_envelope.h"

namespace ck {
namespace {

// `malformed` stays beside the list for hosts that only count.
void setMalformed(Map& r, const PushState& push) {
  r.set("malformed", static_cast<int64_t>(push.malformedItems.size()));
  r.set("malformedItems", push.malformedItems);
}

int64_t saveFailures(const List& failed) {
  int64_t count = 0;
  for (const Value& entry : failed)
    if (!entry.asMap().contains("op")) ++count;
  return count;
}

Map successReply(const PushState& push) {
  Map r = replyFor(push.req);
  r.set("ok", push.failed.empty());
  r.set("saved", push.recordsSent - saveFailures(push.failed));
  r.set("deleted", push.deletionsSent);
  r.set("failed", push.failed);
  setMalformed(r, push);
  return r;
}

Map errorReply(const PushState& push, const cloud::Error& error) {
  Map r = failureReply(push.req, error);
  r.set("failed", push.failed);
  setMalformed(r, push);
  return r;
}

// The service ends a batch with a partial failure whenever any record failed,
// also when every failure was a deletion of a record already gone. Those are
// absorbed, so with no failure left the batch did what was asked.
bool onlyAbsorbedFailures(const PushState& push, const cloud::Error& error) {
  return error.isCloud(cloud::kPartialFailure) && push.failed.empty();
}

}  // namespace

Map nothingToSendReply(const PushState& push) {
  Map r = replyFor(push.req);
  r.set("ok", push.malformedItems.empty());
  r.set("saved", 0);
  r.set("deleted", 0);
  r.set("failed", List{});
  setMalformed(r, push);
  return r;
}

Map finalPushReply(const PushState& push, const std::optional<cloud::Error>& error) {
  if (!error || onlyAbsorbedFailures(push, *error)) return successReply(push);
  return errorReply(push, *error);
}

}  // namespace ck
