/*
 * Runs one modify operation from its checks to its callbacks. An injected operation error or too
 * many items ends it before the store is opened, with the final callback alone. Otherwise
 * writeBatch gathers one result per item inside a single transaction, and deliver hands those
 * results out once that transaction has ended. A failure of one record travels as a value in
 * ModifyOutcome, while a thrown exception ends the whole operation.
 */
#include "cloud/local/modify_records.h"

#include "cloud/local/local_errors.h"
#include "cloud/local/modify_batch.h"
#include "cloud/local/unreferenced_assets.h"
#include "cloud/operation_endings.h"
#include "cloud/service_limits.h"

namespace ck::cloud::local {
namespace {

// Both vectors run parallel to the operation's own lists: deliver finds the record ID of a result
// by its index, so every item must push exactly one entry, failed or not.
struct ModifyOutcome {
  std::vector<Result<Record>> saves;          // one per record to save, in order
  std::vector<std::optional<Error>> deletes;  // one per record ID to delete, in order
};

bool anyFailed(const ModifyOutcome& outcome) {
  for (const auto& save : outcome.saves)
    if (std::holds_alternative<Error>(save)) return true;
  for (const auto& failure : outcome.deletes)
    if (failure) return true;
  return false;
}

// In an atomic request one failure fails every item.
void failTheRest(ModifyOutcome& outcome) {
  for (auto& save : outcome.saves)
    if (!std::holds_alternative<Error>(save)) save = atomicBatchFailed();
  for (auto& failure : outcome.deletes)
    if (!failure) failure = atomicBatchFailed();
}

// The store's part: everything written in one transaction, or nothing.
ModifyOutcome writeBatch(LocalBackend& backend, const std::string& container, const FaultPlan& plan,
                         const ModifyRecordsOperation& op) {
  ModifyOutcome outcome;
  auto db = backend.store().connect();
  // Held from the first copy until the commit names it (or the rollback
  // removes it), so that no sweep takes a copy for an orphan meanwhile.
  AssetReaders::Hold copying = backend.assetReaders().shared();
  // Locals end in reverse order: the batch removes its uncommitted copies, the transaction rolls
  // back, the hold is let go, and only then does the connection return to the pool, with no
  // transaction open on it.
  Transaction tx(*db, Transaction::Kind::kWrite);
  ModifyBatch batch(*db, backend.assets(), container, secondsSince1970Now());
  for (const Record& record : op.recordsToSave) {
    // An injected error takes the place of the write, so the batch never sees that record.
    const Error* injected = plan.recordError(FaultOp::kModify, record.recordID().recordName);
    outcome.saves.push_back(injected ? Result<Record>(*injected) : batch.save(record));
  }
  if (op.recordIDsToDelete) {
    for (const RecordID& id : *op.recordIDsToDelete) {
      const Error* injected = plan.recordError(FaultOp::kModify, id.recordName);
      outcome.deletes.push_back(injected ? std::optional<Error>(*injected) : batch.remove(id));
    }
  }
  // With three saves of which the second fails, an atomic request keeps the second's own error and
  // gives the first and third the batch error. A request that is not atomic goes on to commit what
  // succeeded.
  if (op.isAtomic && anyFailed(outcome)) {
    failTheRest(outcome);
    return outcome;  // rolled back, copies removed
  }
  batch.commit(tx);
  return outcome;
}

void deliver(ModifyRecordsOperation& op, ModifyOutcome& outcome) {
  Map failures;
  for (size_t i = 0; i < outcome.saves.size(); ++i) {
    const RecordID& id = op.recordsToSave[i].recordID();
    // The error is described before the callback below, which moves the result away.
    if (auto* error = std::get_if<Error>(&outcome.saves[i]))
      failures.set(id.recordName, describe(*error));
    if (op.perRecordSave) op.perRecordSave(id, std::move(outcome.saves[i]));
  }
  for (size_t i = 0; i < outcome.deletes.size(); ++i) {
    const RecordID& id = (*op.recordIDsToDelete)[i];
    if (outcome.deletes[i]) failures.set(id.recordName, describe(*outcome.deletes[i]));
    if (op.perRecordDelete) op.perRecordDelete(id, std::move(outcome.deletes[i]));
  }
  // Stays empty when no item failed, which is how the final callback learns of success.
  std::optional<Error> final;
  if (!failures.empty()) final = partialFailure(std::move(failures));
  if (op.modifyRecordsResult) op.modifyRecordsResult(std::move(final));
}

}  // namespace

void runModifyRecords(LocalBackend& backend, const std::string& container,
                      ModifyRecordsOperation& op) {
  FaultPlan plan = backend.faultPlan();
  auto finish = [&](Error error) {
    if (op.modifyRecordsResult) op.modifyRecordsResult(std::move(error));
  };
  if (const Error* injected = plan.operationError(FaultOp::kModify)) return finish(*injected);
  // Saves and deletions share one limit: 300 saves and 150 deletions count as 450 items.
  size_t items =
      op.recordsToSave.size() + (op.recordIDsToDelete ? op.recordIDsToDelete->size() : 0);
  if (items > kMaxItemsPerModify) return finish(tooManyItems(items));

  ModifyOutcome outcome;
  try {
    outcome = writeBatch(backend, container, plan, op);
  } catch (const std::exception&) {
    // The unwinding has already rolled everything back, so no per-record callback runs.
    return finish(cloudErrorOfCaughtFailure());
  }
  // By now writeBatch has given up its transaction, its hold on the asset copies and its
  // connection.
  reclaimUnreferencedAssets(backend);
  deliver(op, outcome);
  sweepLeftoverCopiesOnce(backend);
}

}  // namespace ck::cloud::local
