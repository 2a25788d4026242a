#include "cloud/await.h"
#include "core/cloudkit_core.h"
#include "core/reply_envelope.h"
#include "core/token_store.h"

namespace ck {
namespace {

// A zone that is not there has nothing left to wipe.
bool countsAsWiped(const cloud::Error& error) {
  return error.isCloud(cloud::kZoneNotFound) || error.isCloud(cloud::kUnknownItem);
}

Map protocolOnlyReply(OptValue req, ResetConfirmation confirmation) {
  const bool confirmed = confirmation == ResetConfirmation::kGiven;
  Map r = replyFor(std::move(req));
  r.set("ok", confirmed);
  r.set("zoneReset", confirmed);
  r.set("protocolOnly", true);
  return r;
}

Map wipedReply(OptValue req) {
  Map r = replyFor(std::move(req));
  r.set("ok", true);
  r.set("zoneReset", true);
  return r;
}

}  // namespace

void CloudKitCore::handleReset(OptValue req, ResetConfirmation confirmation) {
  if (protocolOnly_) {
    reply(protocolOnlyReply(std::move(req), confirmation));
    return;
  }
  // Refused before the preflight: an unconfirmed reset never touches the cloud.
  if (confirmation != ResetConfirmation::kGiven) {
    reply(failureReply(std::move(req), "confirm-required"));
    return;
  }
  if (noIdentityReply(req)) return;

  // Fixed now: deletion, token drop and re-creation must all hit the zone
  // this request named, whatever later requests switch to meanwhile.
  CommandSettings settings = commandSettings();
  std::string tokenPath = tokenPathFor(settings);
  auto refused = [this, req](const std::exception& reason) {
    reply(failureReply(req, cloud::threadStartFailure(reason)));
  };
  tasks().submit(std::move(refused), [this, req = std::move(req), settings, tokenPath]() mutable {
    auto database = settings.database();
    cloud::ZoneOutcome deleted = cloud::awaitDeleteZone(*database, settings.zoneID);
    if (!deleted.ok() && !countsAsWiped(*deleted.failure)) {
      reply(failureReply(std::move(req), *deleted.failure));
      return;
    }
    // The zone is gone: the token names changes that no longer exist.
    removeStoredToken(tokenPath, files());
    cloud::ZoneOutcome created = cloud::awaitSaveZone(*database, settings.zoneID);
    if (!created.ok()) {
      reply(failureReply(std::move(req), *created.failure));
      return;
    }
    reply(wipedReply(std::move(req)));
  });
}

}  // namespace ck
