#include "commands/protocol_only.h"

#include <cstdint>

#include "commands/hello_replies.h"
#include "core/push_lists.h"
#include "core/reply_envelope.h"
#include "core/request_arguments.h"

namespace ck {

void answerHelloProtocolOnly(CommandContext& context, CommandRequest request) {
  // Moved, not copied: a host may send a long req.
  Map r = replyFor(std::move(request.req));
  r.set("ok", true);
  r.set("account", "protocolOnly");
  r.set("zoneReady", false);
  r.set("container", context.containerID());
  r.set("zone", context.zoneName());
  r.set("protocolOnly", true);
  context.conclude(request.log, withHelperFacts(std::move(r), "protocolOnly"));
}

void answerPullProtocolOnly(CommandContext& context, CommandRequest request) {
  Map r = replyFor(std::move(request.req));
  r.set("ok", true);
  r.set("count", 0);
  r.set("hasMore", false);
  r.set("incremental", false);
  r.set("protocolOnly", true);
  context.conclude(request.log, std::move(r));
}

void answerPushProtocolOnly(CommandContext& context, CommandRequest request) {
  // The lists' shapes are checked as in cloud mode; the items' contents are not.
  Map& arguments = request.arguments;
  std::vector<MalformedItem> refused;
  const auto saved = static_cast<int64_t>(readObjectList(arguments, "notes", refused).size() +
                                          readObjectList(arguments, "docs", refused).size());
  const auto deleted = static_cast<int64_t>(readStringList(arguments, "delete", refused).size());
  const auto malformed = static_cast<int64_t>(refused.size());
  Map r = replyFor(std::move(request.req));
  r.set("ok", true);
  r.set("saved", saved);
  r.set("deleted", deleted);
  r.set("failed", List{});
  r.set("malformed", malformed);
  r.set("malformedItems", malformedItemsList(std::move(refused)));
  r.set("protocolOnly", true);
  context.conclude(request.log, std::move(r));
}

void answerResetProtocolOnly(CommandContext& context, CommandRequest request) {
  const bool confirmed = readFlag(request.arguments, "confirm");
  Map r = replyFor(std::move(request.req));
  r.set("ok", confirmed);
  r.set("zoneReset", confirmed);
  r.set("protocolOnly", true);
  context.conclude(request.log, std::move(r));
}

}  // namespace ck
