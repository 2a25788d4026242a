#include "commands/reset.h"

#include "cloud/await.h"
#include "core/preflight.h"
#include "core/reply_envelope.h"
#include "core/request_arguments.h"
#include "core/token_store.h"

namespace ck {
namespace {

// A zone that is not there has nothing left to wipe.
bool countsAsWiped(const cloud::Error& error) {
  return error.isCloud(cloud::kZoneNotFound) || error.isCloud(cloud::kUnknownItem);
}

Map wipedReply(OptValue req) {
  Map r = replyFor(std::move(req));
  r.set("ok", true);
  r.set("zoneReset", true);
  return r;
}

}  // namespace

void runReset(CommandContext& context, CommandRequest request) {
  OptValue req = std::move(request.req);
  // Refused before the preflight: an unconfirmed reset never touches the cloud.
  if (!readFlag(request.arguments, "confirm")) {
    context.reply(failureReply(std::move(req), "confirm-required"));
    return;
  }
  if (sentIdentityRefusal(context, req)) return;

  // Fixed now: deletion, token drop and re-creation must all hit the zone
  // this request named, whatever later requests switch to meanwhile.
  CommandSettings settings = context.settings();
  std::string tokenPath = tokenPathFor(settings);
  auto refused = [&context, req](const std::exception& reason) {
    context.reply(failureReply(req, cloud::threadStartFailure(reason)));
  };
  context.tasks().submit(
      std::move(refused), [&context, req = std::move(req), settings, tokenPath]() mutable {
        auto database = settings.database();
        cloud::ZoneOutcome deleted = cloud::awaitDeleteZone(*database, settings.zoneID);
        if (!deleted.ok() && !countsAsWiped(*deleted.failure)) {
          context.reply(failureReply(std::move(req), *deleted.failure));
          return;
        }
        // The zone is gone: the token names changes that no longer exist.
        removeStoredToken(tokenPath, context.files());
        cloud::ZoneOutcome created = cloud::awaitSaveZone(*database, settings.zoneID);
        if (!created.ok()) {
          context.reply(failureReply(std::move(req), *created.failure));
          return;
        }
        context.reply(wipedReply(std::move(req)));
      });
}

}  // namespace ck
