#include "server/zone_change_page.h"

#include <algorithm>

#include "cloud/local/local_errors.h"
#include "cloud/local/unreferenced_assets.h"
#include "cloud/local/zone_table.h"
#include "server/wire_reply.h"

namespace ck::server {

using cloud::local::FaultOp;
using cloud::local::LocalBackend;
using cloud::local::RecordRow;
using cloud::local::Statement;
using cloud::local::Transaction;
using cloud::local::ZoneRow;

namespace {

// The change count a page starts after: 0 without a token, nothing for a
// token this zone cannot continue from.
std::optional<int64_t> startingPoint(const std::optional<Value>& syncToken, const ZoneRow& zone) {
  if (!syncToken) return int64_t{0};
  if (!syncToken->isString()) return std::nullopt;
  auto position = readSyncToken(syncToken->asString());
  if (!position || position->incarnation != zone.incarnation || position->changeSeq < 0 ||
      position->changeSeq > zone.changeSeq)
    return std::nullopt;
  return position->changeSeq;
}

class PageBuilder {
 public:
  PageBuilder(const ZoneChangesRequest& request, const cloud::local::FaultPlan& plan,
              const WireRecordContext& context, const std::string& incarnation)
      : request_(request), plan_(plan), context_(context), incarnation_(incarnation) {}

  // Columns: name, type, change_seq, deleted, modified, fields, whether created is
  // known, created.
  bool wanted(const Statement& row) const;
  Value entryOf(const Statement& row) const;

 private:
  const ZoneChangesRequest& request_;
  const cloud::local::FaultPlan& plan_;
  const WireRecordContext& context_;
  const std::string& incarnation_;
};

bool PageBuilder::wanted(const Statement& row) const {
  const auto& types = request_.desiredRecordTypes;
  // Deletions always count: a client cannot know the type of what it no longer has.
  if (!types || row.columnInt(3) != 0) return true;
  return std::find(types->begin(), types->end(), row.columnBlob(1)) != types->end();
}

Value PageBuilder::entryOf(const Statement& row) const {
  std::string name(row.columnBlob(0));
  if (row.columnInt(3) != 0) return tombstoneToWire(name);
  if (const cloud::Error* injected = plan_.recordError(FaultOp::kFetchChanges, name))
    return itemErrorBody("recordName", name, serverErrorOf(*injected));
  RecordRow record;
  record.type = std::string(row.columnBlob(1));
  record.changeSeq = row.columnInt(2);
  record.modified = row.columnDouble(4);
  if (row.columnInt(6) != 0) record.created = row.columnDouble(7);
  try {
    record.fields = cloud::local::decodeFields(row.columnBlob(5));
  } catch (const cloud::local::StoreFailure& failure) {
    // One damaged record fails alone; the others still arrive.
    return itemErrorBody("recordName", name, serverErrorOf(cloud::local::cloudError(failure)));
  }
  return recordToWire(name, record, incarnation_, request_.desiredKeys, context_);
}

Map readPage(LocalBackend& backend, const std::string& container, const ZoneChangesRequest& request,
             const cloud::local::FaultPlan& plan, const WireRecordContext& context) {
  auto db = backend.store().connect();
  auto reading = backend.assetReaders().shared();
  // One snapshot for the zone's count and its records, so that the token
  // names exactly the changes delivered.
  Transaction tx(*db, Transaction::Kind::kRead);
  auto zone = cloud::local::findZone(*db, container, request.zone.zone);
  if (!zone) return zoneNotFoundEntry(request.zone);
  std::optional<int64_t> since = startingPoint(request.syncToken, *zone);
  if (!since)
    return zoneErrorEntry(request.zone,
                          badRequest("the sync token is unusable for this zone (not one it gave, "
                                     "or the zone was deleted since): fetch again without one"));

  PageBuilder builder(request, plan, context, zone->incarnation);
  List records;
  int64_t lastDelivered = *since;
  bool moreComing = false;
  {
    Statement rows = db->prepare(
        "SELECT name, type, change_seq, deleted, modified, fields, created IS NOT NULL, created "
        "FROM records "
        "WHERE zone_id = ?1 AND change_seq > ?2 AND (deleted = 0 OR ?3) ORDER BY change_seq");
    rows.bind(1, zone->id).bind(2, *since).bind(3, int64_t{request.syncToken ? 1 : 0});
    while (rows.step()) {
      if (!builder.wanted(rows)) continue;
      if (static_cast<int64_t>(records.size()) == request.resultsLimit) {
        moreComing = true;
        break;
      }
      records.push_back(builder.entryOf(rows));
      lastDelivered = rows.columnInt(2);
    }
  }
  tx.commit();
  // A full page continues after its last record; the last page after every change.
  int64_t position = moreComing ? lastDelivered : zone->changeSeq;
  // Entry by entry, so that the page's records are moved in rather than copied.
  Map page;
  page.appendUnique("zoneID", request.zone.wireID);
  page.appendUnique("syncToken", syncTokenOf({zone->incarnation, position}));
  page.appendUnique("moreComing", moreComing || plan.moreComing());
  page.appendUnique("records", std::move(records));
  return page;
}

}  // namespace

Map readZoneChangePage(LocalBackend& backend, const std::string& container,
                       const ZoneChangesRequest& request, const cloud::local::FaultPlan& plan,
                       const WireRecordContext& context) {
  if (request.zone.refusal) return zoneErrorEntry(request.zone, *request.zone.refusal);
  Map entry;
  try {
    entry = readPage(backend, container, request, plan, context);
  } catch (const std::exception&) {
    entry = zoneErrorEntry(request.zone, serverErrorOf(cloud::local::cloudErrorOfCaughtFailure()));
  }
  // The page's hold is gone: copies dropped meanwhile can go now.
  cloud::local::reclaimUnreferencedAssets(backend);
  return entry;
}

}  // namespace ck::server
