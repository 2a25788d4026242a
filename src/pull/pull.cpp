#include "pull/pull.h"

#include <functional>
#include <memory>

#include "core/error_codes.h"
#include "core/preflight.h"
#include "core/request_arguments.h"
#include "core/token_store.h"
#include "pull/pull_messages.h"
#include "pull/pull_state.h"
#include "pull/record_fields.h"

namespace ck {
namespace {

using Send = std::function<void(Map)>;

void onRecordChanged(PullState& state, const Send& send, const cloud::RecordID& id,
                     cloud::Result<cloud::Record> result) {
  // Checked first, so that a pull at a lower level makes no strings per record.
  const bool logged = state.log.shows(LogLevel::kDebug);
  if (auto* error = std::get_if<cloud::Error>(&result)) {
    if (logged)
      state.log.write(
          LogLevel::kDebug, "record",
          {{"name", id.recordName}, {"outcome", errorCode(*error)}, {"uuid", error->serviceUUID}});
    // Only a record known to be gone may be passed over: any other failed
    // record must come again with the next pull, so the token stays put.
    if (!error->isCloud(cloud::kUnknownItem) || id.recordName.empty()) state.recordHeld = true;
    send(recordErrorEvent(state.req, id.recordName, errorCode(*error)));
    return;
  }
  const auto& record = std::get<cloud::Record>(result);
  if (logged)
    state.log.write(
        LogLevel::kDebug, "record",
        {{"name", id.recordName}, {"type", record.recordType()}, {"outcome", "changed"}});
  ++state.recordCount;
  std::optional<Map> fields = fieldsForEmit(record, *state.files);
  if (!fields) {
    state.recordHeld = true;
    send(recordErrorEvent(state.req, id.recordName, "asset-unreadable"));
    return;
  }
  send(changedRecordEvent(state.req, record, std::move(*fields)));
}

void onRecordDeleted(PullState& state, const Send& send, const cloud::RecordID& id) {
  if (state.log.shows(LogLevel::kDebug))
    state.log.write(LogLevel::kDebug, "record", {{"name", id.recordName}, {"outcome", "deleted"}});
  ++state.recordCount;
  send(deletedRecordEvent(state.req, id.recordName));
}

void noteZoneFailure(PullState& state, const cloud::Error& error) {
  state.zoneFailure = errorDetail(error);
  state.zoneError = error;
  // An expired token can never work again: forget it so the next pull starts over.
  if (error.isCloud(cloud::kChangeTokenExpired)) removeStoredToken(state.tokenPath, *state.files);
}

void onZoneResult(PullState& state, cloud::Result<cloud::ZoneFetchSuccess> result) {
  state.zoneAnswered = true;
  if (auto* error = std::get_if<cloud::Error>(&result)) {
    noteZoneFailure(state, *error);
    return;
  }
  auto& success = std::get<cloud::ZoneFetchSuccess>(result);
  state.newToken = std::move(success.serverChangeToken);
  state.moreComing = success.moreComing;
}

void onFetchFinished(PullState& state, const CommandContext& context,
                     const std::optional<cloud::Error>& error) {
  // A failure of the whole operation that never reached the zone (the
  // service unreachable, say) must not end in a summary that says ok.
  if (error && !state.zoneAnswered) noteZoneFailure(state, *error);
  // The zone's own error says more than the operation's partial failure.
  state.log.cloudCallEnded(state.fetch, state.zoneError ? state.zoneError : error,
                           {{"records", std::to_string(state.recordCount)},
                            {"moreComing", state.moreComing ? "true" : "false"}});
  if (state.mayStoreToken() && !storeToken(state.tokenPath, *state.newToken, *state.files)) {
    // Silent, this would turn every later pull into a full download.
    state.log.write(LogLevel::kWarn, "change-token-unkept", {{"path", state.tokenPath}});
  }
  context.conclude(state.log, pullSummary(state));
}

}  // namespace

void runPull(CommandContext& context, CommandRequest request) {
  if (sentIdentityRefusal(context, request.req, request.log)) return;

  // Fixed now, so that a request that changes container, zone or state
  // directory meanwhile cannot move this pull's token elsewhere.
  CommandSettings settings = context.settings();
  auto state = std::make_shared<PullState>();
  state->req = std::move(request.req);
  state->log = std::move(request.log);
  state->tokenPath = tokenPathFor(settings);
  state->files = &context.files();
  if (readFlag(request.arguments, "dropToken"))
    removeStoredToken(state->tokenPath, context.files());
  std::optional<cloud::ServerChangeToken> startToken =
      readStoredToken(state->tokenPath, context.files());
  state->incremental = startToken.has_value();

  auto op = std::make_shared<cloud::FetchZoneChangesOperation>();
  op->zoneID = settings.zoneID;
  op->previousServerChangeToken = std::move(startToken);
  op->fetchAllChanges = true;
  Send send = [&context](Map message) { context.reply(std::move(message)); };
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
  op->fetchRecordZoneChangesResult = [state, &context](std::optional<cloud::Error> error) {
    onFetchFinished(*state, context, error);
  };
  state->fetch = CloudCall{"fetchZoneChanges"};
  settings.database()->add(std::move(op));
}

}  // namespace ck
