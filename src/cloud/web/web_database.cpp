#include "cloud/web/web_database.h"

#include "cloud/operation_endings.h"
#include "cloud/web/fetch_zone_changes.h"
#include "cloud/web/web_modify.h"
#include "cloud/web/web_zones.h"

namespace ck::cloud::web {

void WebDatabase::startZoneRun(ZoneRun run, const ZoneID& zone, ZoneCompletion done) {
  auto refused = [done](const std::exception& reason) {
    done(std::nullopt, threadStartFailure(reason));
  };
  // The task copies `zone`, since the caller's reference may be gone by the time a thread runs it.
  // `run` is a plain function pointer and owns nothing.
  backend_->start(std::move(refused), [connection = connection_, run, zone, done] {
    if (std::optional<Error> unusable = connection->unusable()) return done(std::nullopt, unusable);
    Result<ZoneID> outcome = run(connection->session(), zone);
    // `done` gets either an error or a zone, never both: a failed run returns here, before the
    // zone is read.
    if (Error* error = std::get_if<Error>(&outcome)) return done(std::nullopt, std::move(*error));
    done(std::get<ZoneID>(std::move(outcome)), std::nullopt);
  });
}

void WebDatabase::saveZone(const ZoneID& zone, ZoneCompletion done) {
  startZoneRun(saveWebZone, zone, std::move(done));
}

void WebDatabase::deleteZone(const ZoneID& zone, ZoneCompletion done) {
  startZoneRun(deleteWebZone, zone, std::move(done));
}

template <class Operation>
void WebDatabase::startOperation(std::shared_ptr<Operation> op, Refuse<Operation> refuse,
                                 Run<Operation> run) {
  auto refused = [op, refuse](const std::exception& reason) {
    refuse(*op, threadStartFailure(reason));
  };
  backend_->start(std::move(refused), [connection = connection_, op, refuse, run] {
    // This refusal arrives on the service thread, while the one above, for a thread that could not
    // start, arrives on the caller's.
    if (std::optional<Error> unusable = connection->unusable()) return refuse(*op, *unusable);
    run(*connection, *op);
  });
}

void WebDatabase::add(std::shared_ptr<FetchZoneChangesOperation> op) {
  startOperation<FetchZoneChangesOperation>(
      std::move(op), refuseFetchZoneChanges,
      [](WebConnection& connection, FetchZoneChangesOperation& fetch) {
        // Each fetched record teaches the types of its fields before the
        // caller sees it.
        auto delivered = std::move(fetch.recordWasChanged);
        fetch.recordWasChanged = [&types = connection.fieldTypes(), delivered](
                                     const RecordID& id, Result<Record> record) {
          if (const Record* fetched = std::get_if<Record>(&record)) types.learn(*fetched);
          if (delivered) delivered(id, std::move(record));
        };
        runWebFetch(connection.session(), connection.temporaryDirectory(),
                    connection.threadStarter(), connection.transfers(), fetch,
                    connection.temporaryFileClaims());
      });
}

void WebDatabase::add(std::shared_ptr<ModifyRecordsOperation> op) {
  startOperation<ModifyRecordsOperation>(
      std::move(op), refuseModifyRecords,
      [](WebConnection& connection, ModifyRecordsOperation& modify) {
        runWebModify(connection.session(), connection.threadStarter(), connection.transfers(),
                     connection.fieldTypes(), modify);
      });
}

}  // namespace ck::cloud::web
