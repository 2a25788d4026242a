// records/lookup: each named record as stored, or its own error.
//
// Readings chosen: at most 200 records per request (the protocol's limit
// on records per answer), else BAD_REQUEST; a name may be asked for twice.
#include "cloud/local/local_errors.h"
#include "cloud/local/record_table.h"
#include "cloud/local/zone_table.h"
#include "server/request_zone.h"
#include "server/wire_store.h"

namespace ck::server {
namespace {

using cloud::local::FaultOp;
using cloud::web::ServerError;

// Most records one lookup may ask for.
constexpr size_t kMaxLookupRecords = 200;

// One record asked for, with the desiredKeys that apply to it.
struct LookupEntry {
  std::string recordName;
  DesiredKeys desiredKeys;
};

// Checks the whole list before any lookup, so one malformed entry fails the entire request instead
// of getting an error of its own. An empty list is accepted and yields no entries.
std::variant<std::vector<LookupEntry>, ServerError> readLookupEntries(const Map& body) {
  const Value* records = body.find("records");
  if (!records || !records->isList()) return badRequest("records is not a list");
  if (records->asList().size() > kMaxLookupRecords)
    return badRequest("a lookup may ask for at most " + std::to_string(kMaxLookupRecords) +
                      " records");
  auto requestKeys = readDesiredKeys(body.find("desiredKeys"));
  if (auto* error = std::get_if<ServerError>(&requestKeys)) return std::move(*error);
  std::vector<LookupEntry> entries;
  for (const Value& record : records->asList()) {
    if (!record.isMap()) return badRequest("a record to look up is not an object");
    const Value* name = record.asMap().find("recordName");
    if (!name || !name->isString() || name->asString().empty())
      return badRequest("a record to look up has no recordName");
    // Starts from the request's keys; a record's own list replaces them and is not merged. With
    // [a, b] on the request and [c] on the record, the entry holds [c].
    LookupEntry entry{name->asString(), std::get<DesiredKeys>(requestKeys)};
    if (const Value* keys = record.asMap().find("desiredKeys")) {
      auto own = readDesiredKeys(keys);
      if (auto* error = std::get_if<ServerError>(&own)) return std::move(*error);
      entry.desiredKeys = std::get<DesiredKeys>(std::move(own));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The record `name` as stored, or why it cannot be answered.
AnsweredRecord lookUp(cloud::local::Connection& db, const std::string& name,
                      const std::optional<cloud::local::ZoneRow>& zone,
                      const cloud::local::FaultPlan& plan) {
  // A planned fault comes before the zone and record checks, so it is answered even for a name
  // that does not exist.
  if (const cloud::Error* injected = plan.recordError(FaultOp::kFetchChanges, name))
    return serverErrorOf(*injected);
  if (!zone) return serverErrorOf(cloud::local::zoneNotFound());
  std::optional<cloud::local::RecordRow> row = findRecord(db, zone->id, name);
  // A deleted record can still have a row, so finding one is not enough.
  if (!row || row->deleted) return serverErrorOf(cloud::local::recordNotFound());
  return std::move(*row);
}

}  // namespace

// Problems in the body fail the request before the store is opened. After that each name gets its
// own entry, in the order asked, and a missing zone or record is an error in that entry alone.
WireReply WireStore::recordsLookup(const std::string& container, const Map& body,
                                   const cloud::local::FaultPlan& plan) {
  auto read = readLookupEntries(body);
  if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
  auto zoneRead = readRequestZone(body.find("zoneID"), userRecordName_);
  if (auto* error = std::get_if<ServerError>(&zoneRead)) return std::move(*error);
  // Refers into zoneRead, which must outlive it. When it holds no zone, zoneRow below stays empty
  // and the records are answered as zone not found, unless a planned fault comes first.
  const std::optional<cloud::ZoneID>& zone = std::get<0>(zoneRead);

  std::string text;
  JsonTextWriter json(text);
  json.openObject();
  json.key("records");
  json.openList();
  try {
    auto db = backend_.store().connect();
    // Asset copies named in the answer are read (size, checksum) meanwhile.
    cloud::local::AssetReaders::Hold reading = backend_.assetReaders().shared();
    // One transaction spans the zone row and all the records, so that the answer does not mix
    // different moments of the store.
    cloud::local::Transaction tx(*db, cloud::local::Transaction::Kind::kRead);
    std::optional<cloud::local::ZoneRow> zoneRow;
    if (zone) zoneRow = findZone(*db, container, *zone);
    for (const LookupEntry& entry : std::get<std::vector<LookupEntry>>(read)) {
      AnsweredRecord answered = lookUp(*db, entry.recordName, zoneRow, plan);
      // The plan can make a record's assets missing while the record itself is still answered.
      AssetLinks links =
          plan.assetMissing(entry.recordName) ? AssetLinks::kMissing : AssetLinks::kToCopies;
      // Without a zone row each answer is an error, so the empty incarnation accompanies no stored
      // record.
      writeAnsweredRecord(json, entry.recordName, answered,
                          zoneRow ? zoneRow->incarnation : std::string(), entry.desiredKeys,
                          records_, links);
    }
  } catch (const std::exception&) {
    // A failure midway replaces the whole answer: the partly written text is dropped, including
    // records already in it.
    return serverErrorOf(cloud::local::cloudErrorOfCaughtFailure());
  }
  json.closeList();
  json.closeObject();
  return writtenReply(std::move(text), json);
}

}  // namespace ck::server
