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
    Map r = failureReply(std::move(req), "confirm-required");
    r.set("key", "confirm");
    context.conclude(request.log, std::move(r));
    return;
  }
  if (sentIdentityRefusal(context, req, request.log)) return;

  // Fixed now: deletion, token drop and re-creation must all hit the zone
  // this request named, whatever later requests switch to meanwhile.
  CommandSettings settings = context.settings();
  std::string tokenPath = tokenPathFor(settings);
  const RequestLog log = std::move(request.log);
  auto finish = [&context, log](Map reply) { context.conclude(log, std::move(reply)); };
  auto refused = [finish, req](const std::exception& reason) {
    finish(failureReply(req, cloud::threadStartFailure(reason)));
  };
  context.tasks().submit(std::move(refused), [&context, finish, req = std::move(req), settings,
                                              tokenPath, log]() mutable {
    auto database = settings.database();
    CloudCall deleteCall{"deleteZone"};
    cloud::ZoneOutcome deleted = cloud::awaitDeleteZone(*database, settings.zoneID);
    log.cloudCallEnded(deleteCall, deleted.failure);
    if (!deleted.ok() && !countsAsWiped(*deleted.failure)) {
      finish(failureReply(std::move(req), *deleted.failure));
      return;
    }
    // The zone is gone: the token names changes that no longer exist.
    removeStoredToken(tokenPath, context.files());
    CloudCall saveCall{"saveZone"};
    cloud::ZoneOutcome created = cloud::awaitSaveZone(*database, settings.zoneID);
    log.cloudCallEnded(saveCall, created.failure);
    if (!created.ok()) {
      finish(failureReply(std::move(req), *created.failure));
      return;
    }
    finish(wipedReply(std::move(req)));
  });
}

}  // namespace ck
