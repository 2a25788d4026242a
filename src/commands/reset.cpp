#include "cloud/await.h"
#include "core/cloudkit_core.h"
#include "core/error_codes.h"
#include "pull/token_store.h"

namespace ck {
namespace {

// A zone that is not there has nothing left to wipe.
bool countsAsWiped(const cloud::Error& error) {
  std::string code = errorCode(error);
  return code == "zone-not-found" || code == "record-not-found";
}

Map resetFailure(const OptValue& req, const cloud::Error& error) {
  Map r = errorDetail(error);
  if (req) r.set("req", *req);
  r.set("ok", false);
  return r;
}

}  // namespace

void CloudKitCore::handleReset(const OptValue& req, bool confirm) {
  Map r = replyFor(req);
  if (protocolOnly_) {
    r.set("ok", confirm);
    r.set("zoneReset", confirm);
    r.set("protocolOnly", true);
    reply(std::move(r));
    return;
  }
  // Refused before the preflight: an unconfirmed reset never touches the cloud.
  if (!confirm) {
    r.set("ok", false);
    r.set("error", "confirm-required");
    reply(std::move(r));
    return;
  }
  if (noIdentityReply(req)) return;

  // Fixed now: deletion, token drop and re-creation must all hit the zone
  // this request named, whatever later requests switch to meanwhile.
  CommandSettings settings = commandSettings();
  std::string tokenPath = tokenPathFor(settings);
  auto refused = [this, req](const std::exception& reason) {
    reply(resetFailure(req, cloud::threadStartFailure(reason)));
  };
  tasks().submit(std::move(refused), [this, req, r = std::move(r), settings, tokenPath]() mutable {
    auto database = settings.database();
    cloud::ZoneOutcome deleted = cloud::awaitDeleteZone(*database, settings.zoneID);
    if (!deleted.ok() && !countsAsWiped(*deleted.failure)) {
      reply(resetFailure(req, *deleted.failure));
      return;
    }
    // The zone is gone: the token names changes that no longer exist.
    removeStoredToken(tokenPath);
    cloud::ZoneOutcome created = cloud::awaitSaveZone(*database, settings.zoneID);
    if (!created.ok()) {
      reply(resetFailure(req, *created.failure));
      return;
    }
    r.set("ok", true);
    r.set("zoneReset", true);
    reply(std::move(r));
  });
}

}  // namespace ck
