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

// One record of a page, as read in the page's snapshot.
struct PageEntry {
  std::string recordName;
  AnsweredRecord record;
  AssetLinks links = AssetLinks::kToCopies;
};

class PageBuilder {
 public:
  PageBuilder(const ZoneChangesRequest& request, const cloud::local::FaultPlan& plan)
      : request_(request), plan_(plan) {}

  // Columns: name, type, change_seq, deleted, modified, fields, whether created is
  // known, created.
  bool wanted(const Statement& row) const;
  PageEntry entryOf(const Statement& row) const;

 private:
  const ZoneChangesRequest& request_;
  const cloud::local::FaultPlan& plan_;
};

bool PageBuilder::wanted(const Statement& row) const {
  const auto& types = request_.desiredRecordTypes;
  // Deletions always count: a client cannot know the type of what it no longer has.
  if (!types || row.columnInt(3) != 0) return true;
  return std::find(types->begin(), types->end(), row.columnBlob(1)) != types->end();
}

PageEntry PageBuilder::entryOf(const Statement& row) const {
  std::string name(row.columnBlob(0));
  if (row.columnInt(3) != 0) return {std::move(name), DeletedRecord{}};
  if (const cloud::Error* injected = plan_.recordError(FaultOp::kFetchChanges, name))
    return {std::move(name), serverErrorOf(*injected)};
  RecordRow record;
  record.type = std::string(row.columnBlob(1));
  record.changeSeq = row.columnInt(2);
  record.modified = row.columnDouble(4);
  if (row.columnInt(6) != 0) record.created = row.columnDouble(7);
  try {
    record.fields = cloud::local::decodeFields(row.columnBlob(5));
  } catch (const cloud::local::StoreFailure& failure) {
    // One damaged record fails alone; the others still arrive.
    return {std::move(name), serverErrorOf(cloud::local::cloudError(failure))};
  }
  AssetLinks links = plan_.assetMissing(name) ? AssetLinks::kMissing : AssetLinks::kToCopies;
  return {std::move(name), std::move(record), links};
}

void writePage(JsonTextWriter& json, LocalBackend& backend, const std::string& container,
               const ZoneChangesRequest& request, const cloud::local::FaultPlan& plan,
               const WireRecordContext& context) {
  auto db = backend.store().connect();
  // Held until the page is written, for the asset copies it names.
  auto reading = backend.assetReaders().shared();
  // One snapshot for the zone's count and its records, so that the token
  // names exactly the changes delivered.
  Transaction tx(*db, Transaction::Kind::kRead);
  auto zone = cloud::local::findZone(*db, container, request.zone.zone);
  if (!zone) {
    json.value(zoneNotFoundEntry(request.zone));
    return;
  }
  std::optional<int64_t> since = startingPoint(request.syncToken, *zone);
  if (!since) {
    json.value(zoneErrorEntry(request.zone,
                              badRequest("the sync token is unusable for this zone (not one it "
                                         "gave, or the zone was deleted since): fetch again "
                                         "without one")));
    return;
  }

  PageBuilder builder(request, plan);
  // A plan's moreComing makes every page one record long, so that the client
  // must follow moreComing to the last page.
  int64_t pageLimit = plan.moreComing() ? 1 : request.resultsLimit;
  std::vector<PageEntry> entries;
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
      if (static_cast<int64_t>(entries.size()) == pageLimit) {
        moreComing = true;
        break;
      }
      entries.push_back(builder.entryOf(rows));
      lastDelivered = rows.columnInt(2);
    }
  }
  tx.commit();
  // A full page continues after its last record; the last page after every change.
  int64_t position = moreComing ? lastDelivered : zone->changeSeq;
  json.openObject();
  json.key("zoneID");
  json.value(request.zone.wireID);
  json.key("syncToken");
  json.string(syncTokenOf({zone->incarnation, position}));
  json.key("moreComing");
  json.boolean(moreComing);
  json.key("records");
  json.openList();
  for (const PageEntry& entry : entries)
    writeAnsweredRecord(json, entry.recordName, entry.record, zone->incarnation,
                        request.desiredKeys, context, entry.links);
  json.closeList();
  json.closeObject();
}

}  // namespace

void writeZoneChangePage(JsonTextWriter& json, LocalBackend& backend, const std::string& container,
                         const ZoneChangesRequest& request, const cloud::local::FaultPlan& plan,
                         const WireRecordContext& context) {
  if (request.zone.refusal) {
    json.value(zoneErrorEntry(request.zone, *request.zone.refusal));
    return;
  }
  JsonTextWriter::Mark start = json.mark();
  try {
    writePage(json, backend, container, request, plan, context);
  } catch (const std::exception&) {
    json.rewind(start);  // a page cut short is no page
    json.value(
        zoneErrorEntry(request.zone, serverErrorOf(cloud::local::cloudErrorOfCaughtFailure())));
  }
  // The page's hold is gone: copies dropped meanwhile can go now.
  cloud::local::reclaimUnreferencedAssets(backend);
}

}  // namespace ck::server
