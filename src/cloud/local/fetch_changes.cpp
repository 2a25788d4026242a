#include "cloud/local/fetch_changes.h"

#include <thread>

#include "cloud/local/change_token_codec.h"
#include "cloud/local/cloud_record.h"
#include "cloud/local/local_errors.h"
#include "cloud/local/unreferenced_assets.h"
#include "cloud/local/zone_table.h"
#include "cloud/operation_endings.h"

namespace ck::cloud::local {
namespace {

class ChangeStream {
 public:
  ChangeStream(LocalBackend& backend, const FaultPlan& plan, FetchZoneChangesOperation& op)
      : backend_(backend), plan_(plan), op_(op) {}

  // Delivers every change; gives the zone result.
  Result<ZoneFetchSuccess> run(const std::string& container);
  // Names of the records that failed, with their errors.
  Map takeRecordErrors() { return std::move(recordErrors_); }

 private:
  // The count to stream from: 0 without a token; an error for a token that is not this zone's.
  Result<int64_t> startingPoint(const ZoneRow& zone) const;
  void deliverRow(const Statement& row);

  LocalBackend& backend_;
  const FaultPlan& plan_;
  FetchZoneChangesOperation& op_;
  Map recordErrors_;
};

Result<int64_t> ChangeStream::startingPoint(const ZoneRow& zone) const {
  if (!op_.previousServerChangeToken) return int64_t{0};
  auto position = decodeChangeToken(*op_.previousServerChangeToken);
  if (!position || position->incarnation != zone.incarnation ||
      position->changeSeq > zone.changeSeq)
    return changeTokenExpired();
  return position->changeSeq;
}

Result<ZoneFetchSuccess> ChangeStream::run(const std::string& container) {
  auto db = backend_.store().connect();
  // Held until the last record callback: no asset copy this fetch names is
  // removed meanwhile, whatever other writers drop.
  AssetReaders::Hold reading = backend_.assetReaders().shared();
  // One snapshot for the zone's count and its records, so that the token
  // names exactly the changes delivered.
  Transaction tx(*db, Transaction::Kind::kRead);
  auto zone = findZone(*db, container, op_.zoneID);
  if (!zone) return zoneNotFound();
  Result<int64_t> since = startingPoint(*zone);
  if (auto* error = std::get_if<Error>(&since)) return std::move(*error);

  // Without a token only live records matter; with one, tombstones report deletions.
  Statement rows = db->prepare(
      "SELECT name, type, deleted, modified, fields FROM records "
      "WHERE zone_id = ?1 AND change_seq > ?2 AND (deleted = 0 OR ?3) ORDER BY change_seq");
  rows.bind(1, zone->id).bind(2, std::get<int64_t>(since));
  rows.bind(3, int64_t{op_.previousServerChangeToken ? 1 : 0});
  while (rows.step()) deliverRow(rows);
  tx.commit();
  return ZoneFetchSuccess{encodeChangeToken({zone->incarnation, zone->changeSeq}), std::nullopt,
                          plan_.moreComing()};
}

void ChangeStream::deliverRow(const Statement& row) {
  RecordID id{std::string(row.columnBlob(0)), op_.zoneID};
  std::string type(row.columnBlob(1));
  if (row.columnInt(2) != 0) {
    if (op_.recordWithIDWasDeleted) op_.recordWithIDWasDeleted(id, type);
    return;
  }
  if (const Error* injected = plan_.recordError(FaultOp::kFetchChanges, id.recordName)) {
    recordErrors_.set(id.recordName, describe(*injected));
    if (op_.recordWasChanged) op_.recordWasChanged(id, *injected);
    return;
  }
  StoredFields fields;
  try {
    fields = decodeFields(row.columnBlob(4));
  } catch (const StoreFailure& failure) {
    // One damaged record fails alone; the others still arrive.
    Error damaged = cloudError(failure);
    recordErrors_.set(id.recordName, describe(damaged));
    if (op_.recordWasChanged) op_.recordWasChanged(id, std::move(damaged));
    return;
  }
  StoredRecordView stored{type, id, fields, row.columnDouble(3)};
  AssetCopies copies =
      plan_.assetMissing(id.recordName) ? AssetCopies::kWithheld : AssetCopies::kNamed;
  Record record = toCloudRecord(stored, backend_.assets(), copies);
  if (op_.recordWasChanged) op_.recordWasChanged(id, std::move(record));
}

}  // namespace

void runFetchZoneChanges(LocalBackend& backend, const std::string& container,
                         FetchZoneChangesOperation& op) {
  FaultPlan plan = backend.faultPlan();
  std::this_thread::sleep_for(plan.delay(FaultOp::kFetchChanges));

  ChangeStream stream(backend, plan, op);
  Result<ZoneFetchSuccess> zoneResult = [&]() -> Result<ZoneFetchSuccess> {
    if (const Error* injected = plan.operationError(FaultOp::kFetchChanges)) return *injected;
    try {
      return stream.run(container);
    } catch (const std::exception&) {
      return cloudErrorOfCaughtFailure();
    }
  }();

  // The fetch's hold is gone: copies dropped meanwhile can go now.
  reclaimUnreferencedAssets(backend);
  finishZoneFetch(op, std::move(zoneResult), stream.takeRecordErrors());
  sweepLeftoverCopiesOnce(backend);
}

}  // namespace ck::cloud::local
