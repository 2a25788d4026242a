/*
 * Answers account status and creates or deletes zones in the local store. Each operation asks the
 * fault plan first and, if that holds an injected error, reports it without opening the store. A
 * zone change then commits one write transaction, reclaims unreferenced asset copies, calls back,
 * and only then starts the sweep.
 */
#include "cloud/local/zone_operations.h"

#include <thread>

#include "cloud/local/local_errors.h"
#include "cloud/local/unreferenced_assets.h"
#include "cloud/local/zone_table.h"

namespace ck::cloud::local {

void runAccountStatus(LocalBackend& backend, const AccountStatusCompletion& done) {
  FaultPlan plan = backend.faultPlan();
  std::this_thread::sleep_for(plan.delay(FaultOp::kAccountStatus));
  if (const Error* injected = plan.operationError(FaultOp::kAccountStatus)) {
    done(kCouldNotDetermine, *injected);
    return;
  }
  // A plan that names no status counts as an available account.
  done(plan.accountStatus().value_or(kAvailable), std::nullopt);
}

void runSaveZone(LocalBackend& backend, const std::string& container, const ZoneID& zone,
                 const ZoneCompletion& done) {
  FaultPlan plan = backend.faultPlan();
  if (const Error* injected = plan.operationError(FaultOp::kSaveZone)) {
    done(std::nullopt, *injected);
    return;
  }
  try {
    auto db = backend.store().connect();
    Transaction tx(*db, Transaction::Kind::kWrite);
    // An existing row is left alone, so a repeated save keeps its incarnation and change sequence.
    if (!findZone(*db, container, zone)) createZone(*db, container, zone);
    tx.commit();
  } catch (const std::exception&) {
    // No exception is passed along, so this call has to stay inside the handler, where the current
    // exception can still be reached.
    done(std::nullopt, cloudErrorOfCaughtFailure());
    return;
  }
  reclaimUnreferencedAssets(backend);
  done(zone, std::nullopt);
  sweepLeftoverCopiesOnce(backend);
}

void runDeleteZone(LocalBackend& backend, const std::string& container, const ZoneID& zone,
                   const ZoneCompletion& done) {
  FaultPlan plan = backend.faultPlan();
  if (const Error* injected = plan.operationError(FaultOp::kDeleteZone)) {
    done(std::nullopt, *injected);
    return;
  }
  // Callbacks never run while the store's write lock is held.
  std::optional<Error> failure = [&]() -> std::optional<Error> {
    try {
      auto db = backend.store().connect();
      Transaction tx(*db, Transaction::Kind::kWrite);
      auto row = findZone(*db, container, zone);
      // Nothing has been written at this point, and leaving the lambda ends the transaction object
      // before done reports the error.
      if (!row) return zoneNotFound();
      listUnreferencedAssets(*db, deleteZoneAndRecords(*db, row->id));
      tx.commit();
      return std::nullopt;
    } catch (const std::exception&) {
      return cloudErrorOfCaughtFailure();
    }
  }();
  if (failure) {
    done(std::nullopt, std::move(failure));
    return;
  }
  reclaimUnreferencedAssets(backend);
  done(zone, std::nullopt);
  sweepLeftoverCopiesOnce(backend);
}

}  // namespace ck::cloud::local
