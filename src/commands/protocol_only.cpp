#include "commands/protocol_only.h"

#include <cstdint>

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
  context.reply(std::move(r));
}

void answerPullProtocolOnly(CommandContext& context, CommandRequest request) {
  Map r = replyFor(std::move(request.req));
  r.set("ok", true);
  r.set("count", 0);
  r.set("hasMore", false);
  r.set("incremental", false);
  r.set("protocolOnly", true);
  context.reply(std::move(r));
}

void answerPushProtocolOnly(CommandContext& context, CommandRequest request) {
  Map& arguments = request.arguments;
  auto count = [](const auto& list) { return static_cast<int64_t>(list ? list->size() : 0); };
  const int64_t saved =
      count(readListOfMaps(arguments, "notes")) + count(readListOfMaps(arguments, "docs"));
  const int64_t deleted = count(readListOfStrings(arguments, "delete"));
  Map r = replyFor(std::move(request.req));
  r.set("ok", true);
  r.set("saved", saved);
  r.set("deleted", deleted);
  r.set("failed", List{});
  r.set("malformed", 0);
  r.set("protocolOnly", true);
  context.reply(std::move(r));
}

void answerResetProtocolOnly(CommandContext& context, CommandRequest request) {
  const bool confirmed = readFlag(request.arguments, "confirm");
  Map r = replyFor(std::move(request.req));
  r.set("ok", confirmed);
  r.set("zoneReset", confirmed);
  r.set("protocolOnly", true);
  context.reply(std::move(r));
}

}  // namespace ck
