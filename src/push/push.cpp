#include "push/push.h"

#include <cstdint>

#include "core/error_codes.h"
#include "core/preflight.h"
#include "core/request_arguments.h"
#include "push/failure_entry.h"
#include "push/item_conversion.h"
#include "push/push_replies.h"
#include "push/push_state.h"

namespace ck {
namespace {

constexpr int64_t kMaxAssetBytes = 52'428'800;  // 50 MiB

std::vector<cloud::RecordID> deletionIDs(const std::optional<ListOfStrings>& names,
                                         const cloud::ZoneID& zone) {
  std::vector<cloud::RecordID> ids;
  if (!names) return ids;
  for (const std::string& name : *names)
    if (!name.empty()) ids.push_back(cloud::RecordID{name, zone});
  return ids;
}

void attachRecordCallbacks(cloud::ModifyRecordsOperation& op,
                           const std::shared_ptr<PushState>& push) {
  op.perRecordSave = [push](const cloud::RecordID& id, cloud::Result<cloud::Record> result) {
    if (const auto* error = std::get_if<cloud::Error>(&result))
      push->failed.push_back(
          failureEntry(id.recordName, errorCode(*error), FailedChange::kSave, *error));
  };
  op.perRecordDelete = [push](const cloud::RecordID& id, std::optional<cloud::Error> error) {
    // Already gone is what the host asked for.
    if (!error || error->isCloud(cloud::kUnknownItem)) return;
    push->failed.push_back(
        failureEntry(id.recordName, errorCode(*error), FailedChange::kDelete, *error));
  };
}

}  // namespace

void runPush(CommandContext& context, CommandRequest request, SpillRegistry& spills) {
  if (sentIdentityRefusal(context, request.req)) return;

  Map& arguments = request.arguments;
  auto deletes = readListOfStrings(arguments, "delete");
  auto notes = readListOfMaps(arguments, "notes");
  auto docs = readListOfMaps(arguments, "docs");
  auto push = std::make_shared<PushState>(std::move(request.req), spills);
  const CommandSettings settings = context.settings();
  const cloud::ZoneID& zone = settings.zoneID;
  ConvertedItems items = convertItems(
      std::move(notes), std::move(docs), zone,
      SpillTarget{context.platform().temporaryDirectory(), kMaxAssetBytes, push->spills});
  std::vector<cloud::RecordID> deletions = deletionIDs(deletes, zone);
  push->malformed = items.malformed;
  if (items.records.empty() && deletions.empty()) {
    push->spills.removeFiles();
    context.reply(nothingToSendReply(*push));
    return;
  }

  auto op = std::make_shared<cloud::ModifyRecordsOperation>();
  push->recordsSent = static_cast<int64_t>(items.records.size());
  push->deletionsSent = static_cast<int64_t>(deletions.size());
  op->recordsToSave = std::move(items.records);
  if (!deletions.empty()) op->recordIDsToDelete = std::move(deletions);
  op->savePolicy = cloud::SavePolicy::kAllKeys;  // the last push wins
  op->isAtomic = false;
  attachRecordCallbacks(*op, push);
  op->modifyRecordsResult = [&context, push](std::optional<cloud::Error> error) {
    push->spills.removeFiles();
    context.reply(finalPushReply(*push, error));
  };
  settings.database()->add(std::move(op));
}

}  // namespace ck
