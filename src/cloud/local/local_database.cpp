#include "cloud/local/local_database.h"

#include "cloud/local/fetch_changes.h"
#include "cloud/local/modify_records.h"
#include "cloud/local/zone_operations.h"

namespace ck::cloud::local {

// Every piece of work holds the backend, so that it outlives a database
// released while its operations still run.

void LocalDatabase::saveZone(const ZoneID& zone, ZoneCompletion done) {
  backend_->threads().start(
      [backend = backend_, container = container_, zone, done = std::move(done)] {
        runSaveZone(*backend, container, zone, done);
      });
}

void LocalDatabase::deleteZone(const ZoneID& zone, ZoneCompletion done) {
  backend_->threads().start(
      [backend = backend_, container = container_, zone, done = std::move(done)] {
        runDeleteZone(*backend, container, zone, done);
      });
}

void LocalDatabase::add(std::shared_ptr<FetchZoneChangesOperation> op) {
  backend_->threads().start([backend = backend_, container = container_, op = std::move(op)] {
    runFetchZoneChanges(*backend, container, *op);
  });
}

void LocalDatabase::add(std::shared_ptr<ModifyRecordsOperation> op) {
  backend_->threads().start([backend = backend_, container = container_, op = std::move(op)] {
    runModifyRecords(*backend, container, *op);
  });
}

}  // namespace ck::cloud::local
