#include "cloud/web/web_database.h"

#include "cloud/local/refused_operations.h"
#include "cloud/web/fetch_zone_changes.h"
#include "cloud/web/web_modify.h"
#include "cloud/web/web_zones.h"

namespace ck::cloud::web {

void WebDatabase::startZoneRun(ZoneRun run, const ZoneID& zone, ZoneCompletion done) {
  auto refused = [done](const std::exception& reason) {
    done(std::nullopt, threadStartFailure(reason));
  };
  backend_->start(std::move(refused), [connection = connection_, run, zone, done] {
    if (std::optional<Error> unusable = connection->unusable()) return done(std::nullopt, unusable);
    Result<ZoneID> outcome = run(connection->session(), zone);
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

void WebDatabase::add(std::shared_ptr<FetchZoneChangesOperation> op) {
  auto refused = [op](const std::exception& reason) {
    local::refuseFetchZoneChanges(*op, threadStartFailure(reason));
  };
  backend_->start(std::move(refused), [connection = connection_, op] {
    if (std::optional<Error> unusable = connection->unusable())
      return local::refuseFetchZoneChanges(*op, *unusable);
    runWebFetch(connection->session(), connection->temporaryDirectory(), *op);
  });
}

void WebDatabase::add(std::shared_ptr<ModifyRecordsOperation> op) {
  auto refused = [op](const std::exception& reason) {
    local::refuseModifyRecords(*op, threadStartFailure(reason));
  };
  backend_->start(std::move(refused), [connection = connection_, op] {
    if (std::optional<Error> unusable = connection->unusable())
      return local::refuseModifyRecords(*op, *unusable);
    runWebModify(connection->session(), *op);
  });
}

}  // namespace ck::cloud::web
