/*
 * Runs one push from request to reply. runPush reads the lists, converts the items and either
 * answers at once, when nothing is left to send, or hands a single modify operation to the
 * database and returns. From then on the operation's callbacks do the work: the per-record ones
 * collect failures in the shared PushState, and the final one deletes the spill files, logs the
 * call and concludes the command.
 */
#include "push/push.h"

#include <cstdint>
#include <iterator>

#include "core/error_codes.h"
#include "core/preflight.h"
#include "core/push_lists.h"
#include "push/failure_entry.h"
#include "push/item_conversion.h"
#include "push/push_replies.h"
#include "push/push_state.h"

namespace ck {
namespace {

constexpr int64_t kMaxAssetBytes = 52'428'800;  // 50 MiB

// Empty names are dropped without a refusal entry, so a `delete` list of only empty names counts
// as no deletions.
std::vector<cloud::RecordID> deletionIDs(const std::vector<std::string>& names,
                                         const cloud::ZoneID& zone) {
  std::vector<cloud::RecordID> ids;
  for (const std::string& name : names)
    if (!name.empty()) ids.push_back(cloud::RecordID{name, zone});
  return ids;
}

void logRecordOutcome(const PushState& push, const cloud::RecordID& id, const char* done,
                      const cloud::Error* error) {
  if (!push.log.shows(LogLevel::kDebug)) return;  // spares each record's strings
  push.log.write(LogLevel::kDebug, "record",
                 {{"name", id.recordName},
                  {"outcome", error ? errorCode(*error) : done},
                  {"uuid", error ? error->serviceUUID : ""}});
}

void attachRecordCallbacks(cloud::ModifyRecordsOperation& op,
                           const std::shared_ptr<PushState>& push) {
  op.perRecordSave = [push](const cloud::RecordID& id, cloud::Result<cloud::Record> result) {
    const auto* error = std::get_if<cloud::Error>(&result);
    logRecordOutcome(*push, id, "saved", error);
    if (error)
      push->failed.push_back(
          failureEntry(id.recordName, errorCode(*error), FailedChange::kSave, *error));
  };
  // A deletion of a missing record is logged with its error but not added to `failed`, which
  // finalPushReply relies on. With 3 saves and 2 deletions, one of them already gone, a partial
  // failure arrives while `failed` is empty, and the reply is ok with 3 saved and 2 deleted.
  op.perRecordDelete = [push](const cloud::RecordID& id, std::optional<cloud::Error> error) {
    logRecordOutcome(*push, id, "deleted", error ? &*error : nullptr);
    // Already gone is what the host asked for.
    if (!error || error->isCloud(cloud::kUnknownItem)) return;
    push->failed.push_back(
        failureEntry(id.recordName, errorCode(*error), FailedChange::kDelete, *error));
  };
}

}  // namespace

void runPush(CommandContext& context, CommandRequest request, SpillRegistry& spills) {
  if (sentIdentityRefusal(context, request.req, request.log)) return;

  Map& arguments = request.arguments;
  std::vector<MalformedItem> refused;
  auto notes = readObjectList(arguments, "notes", refused);
  auto docs = readObjectList(arguments, "docs", refused);
  auto deletes = readStringList(arguments, "delete", refused);
  // Made before the conversion because its SpillList must record the files that convertItems
  // writes. `request.req` and `request.log` are moved from here, so later code goes through
  // `push`.
  auto push = std::make_shared<PushState>(std::move(request.req), std::move(request.log), spills);
  const CommandSettings settings = context.settings();
  const cloud::ZoneID& zone = settings.zoneID;
  ConvertedItems items = convertItems(
      std::move(notes), std::move(docs), zone,
      SpillTarget{context.platform().temporaryDirectory(), kMaxAssetBytes, push->spills});
  std::vector<cloud::RecordID> deletions = deletionIDs(deletes, zone);
  refused.insert(refused.end(), std::make_move_iterator(items.refused.begin()),
                 std::make_move_iterator(items.refused.end()));
  push->malformedItems = malformedItemsList(std::move(refused));
  if (items.records.empty() && deletions.empty()) {
    push->spills.removeFiles();
    context.conclude(push->log, nothingToSendReply(*push));
    return;
  }

  auto op = std::make_shared<cloud::ModifyRecordsOperation>();
  // Counted before the lists are moved into the operation; the final log line and the reply use
  // these numbers.
  push->recordsSent = static_cast<int64_t>(items.records.size());
  push->deletionsSent = static_cast<int64_t>(deletions.size());
  op->recordsToSave = std::move(items.records);
  if (!deletions.empty()) op->recordIDsToDelete = std::move(deletions);
  op->savePolicy = cloud::SavePolicy::kAllKeys;  // the last push wins
  op->isAtomic = false;
  attachRecordCallbacks(*op, push);
  // The captured `push` keeps the state alive after runPush returns, but `context` is held by
  // reference and must outlive the operation. The spill files are needed until this point and are
  // deleted before the reply goes out.
  op->modifyRecordsResult = [&context, push](std::optional<cloud::Error> error) {
    push->spills.removeFiles();
    push->log.cloudCallEnded(push->modify, error,
                             {{"saves", std::to_string(push->recordsSent)},
                              {"deletes", std::to_string(push->deletionsSent)},
                              {"failed", std::to_string(push->failed.size())}});
    context.conclude(push->log, finalPushReply(*push, error));
  };
  // Set before the operation is added, since the final callback reads it.
  push->modify = CloudCall{"modifyRecords"};
  settings.database()->add(std::move(op));
}

}  // namespace ck
