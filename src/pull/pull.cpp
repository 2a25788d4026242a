#include <functional>
#include <memory>

#include "core/cloudkit_core.h"
#include "core/error_codes.h"
#include "core/reply_envelope.h"
#include "pull/pull_messages.h"
#include "pull/pull_state.h"
#include "pull/record_fields.h"
#include "pull/token_store.h"

namespace ck {
namespace {

using Send = std::function<void(Map)>;

void onRecordChanged(PullState& state, const Send& send, const cloud::RecordID& id,
                     cloud::Result<cloud::Record> result) {
  if (auto* error = std::get_if<cloud::Error>(&result)) {
    send(recordErrorEvent(state.req, id.recordName, errorCode(*error)));
    return;
  }
  const auto& record = std::get<cloud::Record>(result);
  ++state.recordCount;
  std::optional<Map> fields = fieldsForEmit(record, *state.files);
  if (!fields) {
    state.unreadableAsset = true;
    send(recordErrorEvent(state.req, id.recordName, "asset-unreadable"));
    return;
  }
  send(changedRecordEvent(state.req, record, std::move(*fields)));
}

void onRecordDeleted(PullState& state, const Send& send, const cloud::RecordID& id) {
  ++state.recordCount;
  send(deletedRecordEvent(state.req, id.recordName));
}

void recordZoneFailure(PullState& state, const cloud::Error& error) {
  state.zoneFailure = errorDetail(error);
  // An expired token can never work again: forget it so the next pull starts over.
  if (error.isCloud(cloud::kChangeTokenExpired)) removeStoredToken(state.tokenPath, *state.files);
}

void onZoneResult(PullState& state, cloud::Result<cloud::ZoneFetchSuccess> result) {
  state.zoneAnswered = true;
  if (auto* error = std::get_if<cloud::Error>(&result)) {
    recordZoneFailure(state, *error);
    return;
  }
  auto& success = std::get<cloud::ZoneFetchSuccess>(result);
  state.newToken = std::move(success.serverChangeToken);
  state.moreComing = success.moreComing;
}

void onFetchFinished(PullState& state, const Send& send, const std::optional<cloud::Error>& error) {
  // A failure of the whole operation that never reached the zone (the
  // service unreachable, say) must not end in a summary that says ok.
  if (error && !state.zoneAnswered) recordZoneFailure(state, *error);
  if (state.mayStoreToken()) storeToken(state.tokenPath, *state.newToken, *state.files);
  send(pullSummary(state));
}

}  // namespace

void CloudKitCore::handlePull(OptValue req, StoredTokenUse token) {
  if (protocolOnly_) {
    Map r = replyFor(std::move(req));
    r.set("ok", true);
    r.set("count", 0);
    r.set("hasMore", false);
    r.set("incremental", false);
    r.set("protocolOnly", true);
    reply(std::move(r));
    return;
  }
  if (noIdentityReply(req)) return;

  // Fixed now, so that a request that changes container, zone or state
  // directory meanwhile cannot move this pull's token elsewhere.
  CommandSettings settings = commandSettings();
  auto state = std::make_shared<PullState>();
  state->req = std::move(req);
  state->tokenPath = tokenPathFor(settings);
  state->files = &files();
  if (token == StoredTokenUse::kDropFirst) removeStoredToken(state->tokenPath, files());
  std::optional<cloud::ServerChangeToken> startToken = readStoredToken(state->tokenPath, files());
  state->incremental = startToken.has_value();

  auto op = std::make_shared<cloud::FetchZoneChangesOperation>();
  op->zoneID = settings.zoneID;
  op->previousServerChangeToken = std::move(startToken);
  op->fetchAllChanges = true;
  Send send = [this](Map message) { reply(std::move(message)); };
  op->recordWasChanged = [state, send](const cloud::RecordID& id,
                                       cloud::Result<cloud::Record> result) {
    onRecordChanged(*state, send, id, std::move(result));
  };
  op->recordWithIDWasDeleted = [state, send](const cloud::RecordID& id, const std::string&) {
    onRecordDeleted(*state, send, id);
  };
  op->recordZoneFetchResult = [state](const cloud::ZoneID&,
                                      cloud::Result<cloud::ZoneFetchSuccess> result) {
    onZoneResult(*state, std::move(result));
  };
  op->fetchRecordZoneChangesResult = [state, send](std::optional<cloud::Error> error) {
    onFetchFinished(*state, send, error);
  };
  settings.database()->add(std::move(op));
}

}  // namespace ck
