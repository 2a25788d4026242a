#include "cloud/local/local_database.h"

#include <thread>

#include "cloud/local/fetch_changes.h"
#include "cloud/local/modify_records.h"
#include "cloud/local/zone_operations.h"
#include "cloud/operation_endings.h"

namespace ck::cloud::local {

// Every piece of work holds the backend, so that it outlives a database
// released while its operations still run. Zone changes and record modifies
// are writes; fetches only read.

void LocalDatabase::startWrite(FaultOp kind, ServiceThreads::Refusal refused,
                               std::function<void()> work) {
  auto latency = backend_->faultPlan().delay(kind);
  if (latency.count() <= 0) {
    backend_->threads().startWrite(std::move(refused), std::move(work));
    return;
  }
  // Injected latency stands for the network: spent on a read thread, where it
  // holds up no other write.
  auto afterLatency = [backend = backend_, latency, refused, work = std::move(work)] {
    std::this_thread::sleep_for(latency);
    backend->threads().startWrite(refused, work);
  };
  backend_->threads().startRead(std::move(refused), std::move(afterLatency));
}

void LocalDatabase::startZoneWrite(FaultOp kind, ZoneRun run, const ZoneID& zone,
                                   ZoneCompletion done) {
  auto refused = [done](const std::exception& reason) {
    done(std::nullopt, threadStartFailure(reason));
  };
  startWrite(kind, std::move(refused),
             [backend = backend_, container = container_, run, zone, done] {
               run(*backend, container, zone, done);
             });
}

void LocalDatabase::saveZone(const ZoneID& zone, ZoneCompletion done) {
  startZoneWrite(FaultOp::kSaveZone, runSaveZone, zone, std::move(done));
}

void LocalDatabase::deleteZone(const ZoneID& zone, ZoneCompletion done) {
  startZoneWrite(FaultOp::kDeleteZone, runDeleteZone, zone, std::move(done));
}

void LocalDatabase::add(std::shared_ptr<FetchZoneChangesOperation> op) {
  auto refused = [op](const std::exception& reason) {
    refuseFetchZoneChanges(*op, threadStartFailure(reason));
  };
  backend_->threads().startRead(std::move(refused),
                                [backend = backend_, container = container_, op] {
                                  runFetchZoneChanges(*backend, container, *op);
                                });
}

void LocalDatabase::add(std::shared_ptr<ModifyRecordsOperation> op) {
  auto refused = [op](const std::exception& reason) {
    refuseModifyRecords(*op, threadStartFailure(reason));
  };
  startWrite(FaultOp::kModify, std::move(refused),
             [backend = backend_, container = container_, op] {
               runModifyRecords(*backend, container, *op);
             });
}

}  // namespace ck::cloud::local
