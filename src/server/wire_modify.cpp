// records/modify: the request's operations checked for shape, then each
// record's own checks (fault plan, zone, fields and assets), then the writes
// in one store transaction, committed unless an atomic request failed.

#include "cloud/local/local_errors.h"
#include "cloud/local/modify_batch.h"
#include "cloud/local/record_table.h"
#include "cloud/local/unreferenced_assets.h"
#include "cloud/local/zone_table.h"
#include "server/modify_request.h"
#include "server/request_fields.h"
#include "server/request_zone.h"
#include "server/schema_check.h"
#include "server/wire_store.h"

namespace ck::server {
namespace {

using cloud::local::FaultOp;
using cloud::local::FaultPlan;
using cloud::local::FieldSave;
using cloud::local::ModifyBatch;
using cloud::local::RecordRow;
using cloud::local::ZoneRow;
using cloud::web::ServerError;

// One operation's answer: the record as now stored, its deletion, or its
// error; nothing while it waits for the store.
using Entry = std::optional<AnsweredRecord>;

bool failed(const Entry& entry) { return entry && std::holds_alternative<ServerError>(*entry); }

bool anyFailed(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries)
    if (failed(entry)) return true;
  return false;
}

// Tells the context the checksums of the copies just made from uploads.
void rememberUploads(const RecordRow& row, const RequestFields& fields,
                     const WireRecordContext& records) {
  for (const auto& [name, checksum] : fields.uploadChecksums)
    for (const auto& [stored, value] : row.fields)
      if (auto* asset = std::get_if<cloud::local::StoredAsset>(&value); asset && stored == name)
        records.rememberChecksum(asset->copyName, checksum);
}

// Whether the checks of `op` look at the record as stored; forced saves
// (which always name their type) and forced deletes leave that to the store.
bool readsOldRecord(const ModifyOperation& op) {
  return op.type == OperationType::kCreate || checksTag(op.type);
}

// The writes of one request inside one store transaction.
class ModifyWrites {
 public:
  ModifyWrites(cloud::local::Connection& db, ModifyBatch& batch, const ZoneRow& zone,
               cloud::ZoneID zoneID, const WireRecordContext& records)
      : db_(db), batch_(batch), zone_(zone), zoneID_(std::move(zoneID)), records_(records) {}

  AnsweredRecord apply(const ModifyOperation& op, RequestFields& fields) {
    std::optional<RecordRow> old;
    if (readsOldRecord(op)) old = findRecord(db_, zone_.id, op.recordName);
    bool live = old && !old->deleted;
    if (op.type == OperationType::kCreate && live)
      return serverError("EXISTS", "the record exists already");
    if (checksTag(op.type)) {
      if (!live) return serverErrorOf(cloud::local::recordNotFound());
      if (op.recordChangeTag != recordChangeTag(zone_.incarnation, old->changeSeq))
        return serverError("CONFLICT", "the record has changed since its recordChangeTag");
    }
    cloud::RecordID id{op.recordName, zoneID_};
    if (!isSave(op.type)) {
      if (std::optional<cloud::Error> error = batch_.remove(id)) return serverErrorOf(*error);
      return DeletedRecord{};
    }
    // Without a recordType the operation is one that needs the record live.
    FieldSave save{op.recordType ? *op.recordType : old->type, std::move(id),
                   std::move(fields.changes), replacesFields(op.type)};
    cloud::Result<RecordRow> saved = batch_.save(save);
    if (auto* error = std::get_if<cloud::Error>(&saved)) return serverErrorOf(*error);
    RecordRow& row = std::get<RecordRow>(saved);
    rememberUploads(row, fields, records_);
    return std::move(row);
  }

 private:
  cloud::local::Connection& db_;
  ModifyBatch& batch_;
  const ZoneRow& zone_;
  const cloud::ZoneID zoneID_;
  const WireRecordContext& records_;
};

// An atomic request that failed anywhere writes nothing: every other item
// reports the batch's failure.
void failTheRest(std::vector<Entry>& entries) {
  for (Entry& entry : entries)
    if (!failed(entry)) entry = serverErrorOf(cloud::local::atomicBatchFailed());
}

// What the writes left: whether they committed, and the zone incarnation
// that the saved records' change tags name.
struct Written {
  bool committed = false;
  std::string zoneIncarnation;
};

// Applies every operation still waiting in one transaction. The caller
// holds the asset readers' shared hold.
Written writeOperations(cloud::local::LocalBackend& backend, const WireRecordContext& records,
                        const std::string& container, const cloud::ZoneID& zone,
                        const ModifyRequest& request, std::vector<RequestFields>& fields,
                        std::vector<Entry>& entries) {
  auto db = backend.store().connect();
  cloud::local::Transaction tx(*db, cloud::local::Transaction::Kind::kWrite);
  std::optional<ZoneRow> zoneRow = findZone(*db, container, zone);
  if (!zoneRow) {
    for (Entry& entry : entries)
      if (!entry) entry = serverErrorOf(cloud::local::zoneNotFound());
    return {};
  }
  ModifyBatch batch(*db, backend.assets(), container, cloud::local::secondsSince1970Now());
  ModifyWrites writes(*db, batch, *zoneRow, zone, records);
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i]) entries[i] = writes.apply(request.operations[i], fields[i]);
  if (request.atomic && anyFailed(entries)) return {};  // rolled back, copies removed
  batch.commit(tx);
  return {true, zoneRow->incarnation};
}

// The answer: each operation's entry, in the request's order.
WireReply answerOf(const ModifyRequest& request, const std::vector<Entry>& entries,
                   const std::string& zoneIncarnation, const WireRecordContext& records) {
  std::string text;
  JsonTextWriter json(text);
  json.openObject();
  json.key("records");
  json.openList();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ModifyOperation& op = request.operations[i];
    writeAnsweredRecord(json, op.recordName, *entries[i], zoneIncarnation, op.desiredKeys, records);
  }
  json.closeList();
  json.closeObject();
  return writtenReply(std::move(text), json);
}

}  // namespace

void WireStore::releaseCopiedUploads(const std::vector<std::optional<AnsweredRecord>>& entries,
                                     const std::vector<RequestFields>& fields,
                                     const std::string& container, const std::string& zoneName) {
  // The records saved hold their own copies now: the uploads are spent.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] && std::holds_alternative<RecordRow>(*entries[i]))
      for (const std::string& receipt : fields[i].receipts)
        receipts_.release(receipt, container, zoneName);
}

std::optional<ServerError> WireStore::schemaRefusalOf(const ModifyOperation& op) const {
  // A save without its type (an update keeping the stored one) is not
  // checked: the type is known only inside the store's transaction.
  if (!schema_ || !isSave(op.type) || !op.recordType) return std::nullopt;
  return schemaRefusal(*schema_, *op.recordType, op.fields);
}

WireReply WireStore::recordsModify(const std::string& container, const Map& body,
                                   const FaultPlan& plan) {
  auto read = readModifyRequest(body);
  if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
  auto zoneRead = readRequestZone(body.find("zoneID"), userRecordName_);
  if (auto* error = std::get_if<ServerError>(&zoneRead)) return std::move(*error);
  const ModifyRequest& request = std::get<ModifyRequest>(read);
  const std::optional<cloud::ZoneID>& zone = std::get<0>(zoneRead);

  // Each record's own checks, before the store is touched.
  size_t count = request.operations.size();
  std::vector<Entry> entries(count);
  std::vector<RequestFields> fields(count);
  FindUpload findUpload = [&](const std::string& receipt) {
    return receipts_.find(receipt, container, zone ? zone->zoneName : std::string());
  };
  for (size_t i = 0; i < count; ++i) {
    const ModifyOperation& op = request.operations[i];
    if (const cloud::Error* injected = plan.recordError(FaultOp::kModify, op.recordName)) {
      entries[i] = serverErrorOf(*injected);
    } else if (!zone) {
      entries[i] = serverErrorOf(cloud::local::zoneNotFound());
    } else if (std::optional<ServerError> refused = schemaRefusalOf(op)) {
      entries[i] = std::move(*refused);
    } else if (isSave(op.type) && op.fields) {
      auto readFields = readRequestFields(*op.fields, findUpload);
      if (auto* error = std::get_if<ServerError>(&readFields))
        entries[i] = std::move(*error);
      else
        fields[i] = std::get<RequestFields>(std::move(readFields));
    }
  }

  Written written;
  WireReply answer;
  {
    // Held from the first copy until the commit names it (or the rollback
    // removes it) and the answer has read the copies it names, so that no
    // sweep takes one for an orphan meanwhile.
    cloud::local::AssetReaders::Hold reading = backend_.assetReaders().shared();
    if (!(request.atomic && anyFailed(entries)) && zone) {
      try {
        written = writeOperations(backend_, records_, container, *zone, request, fields, entries);
      } catch (const std::exception&) {
        return serverErrorOf(cloud::local::cloudErrorOfCaughtFailure());
      }
    }
    if (request.atomic && anyFailed(entries)) failTheRest(entries);
    answer = answerOf(request, entries, written.zoneIncarnation, records_);
  }
  if (written.committed) {
    releaseCopiedUploads(entries, fields, container, zone->zoneName);
    cloud::local::reclaimUnreferencedAssets(backend_);
  }
  return answer;
}

}  // namespace ck::server
