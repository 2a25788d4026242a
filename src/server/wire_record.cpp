/*
 * Turns a stored row, a deletion or an error into one JSON object, streamed through the caller's
 * writer. For a live row the fixed keys are written directly, and each desired field takes its
 * wire form from the kind of value stored. Asset fields go through the context, which reads the
 * copy's size from disk and its checksum from a cache that threads share under a mutex. A field
 * that cannot be converted is dropped together with its key, so the object stays well formed.
 */
#include "server/wire_record.h"

#include <type_traits>

#include "base/hex_text.h"
#include "base/json_parse.h"
#include "cloud/web/field_wire.h"
#include "cloud/web/wire_timestamp.h"
#include "server/file_checksum.h"
#include "server/wire_reply.h"

namespace ck::server {

using cloud::local::RecordRow;
using cloud::local::StoredAsset;
using cloud::local::StoredValue;
using cloud::local::StoredWire;

namespace {

// Records are written by this server and by embedded helpers alike; none of
// them is a device the protocol could name, so all share one.
constexpr const char* kDeviceID = "local-cloud";

// The value a StoredWire keeps as JSON text; nothing when the text is damaged.
std::optional<Value> wireValueOf(const StoredWire& stored) {
  // The parser takes only an object, so the stored text is wrapped first: 5 becomes {"value":5}
  // and is read back under that key.
  std::string text = "{\"value\":" + stored.json + "}";
  JsonObjectParser parser;
  std::optional<Map> wrapped = parser.parseObject(text);
  if (!wrapped) return std::nullopt;
  const Value* value = wrapped->find("value");
  if (!value) return std::nullopt;
  return *value;
}

// Writes `name` and the wire field of a stored value; nothing for one that
// has no wire form (a kind the embedded helper keeps only by name, a copy
// that is gone).
void writeField(JsonTextWriter& json, const std::string& name, const StoredValue& stored,
                const WireRecordContext& context, AssetLinks links) {
  // Writes the key only once a value is in hand; a key left without one would break the object.
  auto writeWhole = [&](const Map& field) {
    json.key(name);
    json.value(field);
  };
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          json.key(name);
          cloud::web::writeStringFieldToWire(json, v);  // the bulk of a page, never copied
        } else if constexpr (std::is_same_v<T, StoredAsset>) {
          if (std::optional<Map> asset = context.assetValue(v.copyName, links))
            writeWhole(cloud::web::typedWireField(std::move(*asset), "ASSETID"));
        } else if constexpr (std::is_same_v<T, StoredWire>) {
          if (std::optional<Value> value = wireValueOf(v))
            writeWhole(cloud::web::typedWireField(std::move(*value), v.type));
        } else {
          // Each kind not handled above must convert to cloud::FieldValue, or this branch does not
          // compile.
          cloud::web::WireResult<Map> wire = cloud::web::fieldToWire(cloud::FieldValue(v));
          if (wire.ok()) writeWhole(wire.value());
        }
      },
      stored);
}

// A present but empty list selects no field, so "fields" is then written as {}.
bool isDesired(const std::string& name, const DesiredKeys& desired) {
  if (!desired) return true;
  for (const std::string& key : *desired)
    if (key == name) return true;
  return false;
}

void writeUserTimestamp(JsonTextWriter& json, double seconds, const WireRecordContext& context) {
  json.openObject();
  json.key("timestamp");
  // A time with no millisecond form is written as 0, so the key still gets an integer.
  json.integer(cloud::web::wireMilliseconds(Date{seconds}).value_or(0));
  json.key("userRecordName");
  json.string(context.userRecordName());
  json.key("deviceID");
  json.string(kDeviceID);
  json.closeObject();
}

void writeLiveRecord(JsonTextWriter& json, const std::string& recordName, const RecordRow& row,
                     const std::string& zoneIncarnation, const DesiredKeys& desired,
                     const WireRecordContext& context, AssetLinks links) {
  json.openObject();
  json.key("recordName");
  json.string(recordName);
  json.key("recordType");
  json.string(row.type);
  json.key("recordChangeTag");
  json.string(recordChangeTag(zoneIncarnation, row.changeSeq));
  json.key("fields");
  json.openObject();
  for (const auto& [name, value] : row.fields)
    if (isDesired(name, desired)) writeField(json, name, value, context, links);
  json.closeObject();
  // Records saved before the store kept creation times.
  json.key("created");
  writeUserTimestamp(json, row.created.value_or(row.modified), context);
  json.key("modified");
  writeUserTimestamp(json, row.modified, context);
  json.key("deleted");
  json.boolean(false);
  json.closeObject();
}

}  // namespace

std::variant<std::optional<std::vector<std::string>>, cloud::web::ServerError> readNameList(
    const Value* list, const char* key) {
  using Names = std::optional<std::vector<std::string>>;
  if (list == nullptr || list->isNull()) return Names();
  const std::string refusal = std::string(key) + " must be a list of strings";
  if (!list->isList()) return badRequest(refusal);
  std::vector<std::string> names;
  for (const Value& name : list->asList()) {
    // One element of another type refuses the whole list: ["a", 1] is an error, not ["a"].
    if (!name.isString()) return badRequest(refusal);
    names.push_back(name.asString());
  }
  return Names(std::move(names));
}

// Keeps references to assets and links, so both must outlive the context.
WireRecordContext::WireRecordContext(const cloud::local::AssetFiles& assets,
                                     const DownloadLinks& links, std::string userRecordName)
    : assets_(assets), links_(links), userRecordName_(std::move(userRecordName)) {}

// Goes from name to path, file status and checksum, and gives nothing if any step fails. Callers
// keep the asset readers' shared hold meanwhile, as recordsModify and writePage do, so that no
// sweep takes the copy between these reads.
std::optional<Map> WireRecordContext::assetValue(const std::string& copyName,
                                                 AssetLinks links) const {
  std::optional<std::string> path = assets_.pathOf(copyName);
  if (!path) return std::nullopt;
  std::optional<FileStatus> file = assets_.files().status(*path, Links::kFollow);
  if (!file || !file->regular) return std::nullopt;
  auto size = file->size;
  std::optional<std::string> checksum = checksumOf(copyName, *path);
  if (!checksum) return std::nullopt;
  // kMissing changes only the URL; the copy must still be readable for the field to appear.
  return Map{{"fileChecksum", *checksum},
             {"size", static_cast<int64_t>(size)},
             {"referenceChecksum", *checksum},
             {"wrappingKey", ""},
             {"downloadURL", links == AssetLinks::kMissing ? links_.missingDownloadURL()
                                                           : links_.downloadURL(copyName)}};
}

// Const over a mutable cache, because callers hold the context as const. A second call for the
// same copy replaces the checksum.
void WireRecordContext::rememberChecksum(const std::string& copyName,
                                         std::string fileChecksum) const {
  MutexLock lock(mutex_);
  checksums_.insert_or_assign(copyName, std::move(fileChecksum));
}

// Hashes the file only on a cache miss. A failed read is not remembered, so the next call tries
// again.
std::optional<std::string> WireRecordContext::checksumOf(const std::string& copyName,
                                                         const std::string& path) const {
  {
    // This scope must end before rememberChecksum below, which takes the same mutex.
    MutexLock lock(mutex_);
    if (auto it = checksums_.find(copyName); it != checksums_.end()) return it->second;
  }
  // Read without the lock: two threads may both hash a new copy, and agree.
  std::optional<std::string> checksum = fileChecksumOf(assets_.files(), path);
  if (checksum) rememberChecksum(copyName, *checksum);
  return checksum;
}

// With changeSeq 7 the tag ends in "-7". ModifyWrites::apply compares whole tags as text, so
// another format here would turn the tags clients still hold into conflicts.
std::string recordChangeTag(const std::string& zoneIncarnation, int64_t changeSeq) {
  return lowerHex(zoneIncarnation) + "-" + std::to_string(changeSeq);
}

// The incarnation matters only for a live row. recordsModify passes an empty one when nothing was
// committed, and by then each entry is an error.
void writeAnsweredRecord(JsonTextWriter& json, const std::string& recordName,
                         const AnsweredRecord& record, const std::string& zoneIncarnation,
                         const DesiredKeys& desired, const WireRecordContext& context,
                         AssetLinks links) {
  if (const auto* row = std::get_if<RecordRow>(&record)) {
    writeLiveRecord(json, recordName, *row, zoneIncarnation, desired, context, links);
  } else if (std::holds_alternative<DeletedRecord>(record)) {
    json.openObject();
    json.key("recordName");
    json.string(recordName);
    json.key("deleted");
    json.boolean(true);
    json.closeObject();
  } else {
    // Only ServerError is left here; a new alternative of AnsweredRecord needs its own branch, or
    // std::get throws.
    json.value(itemErrorBody("recordName", recordName, std::get<cloud::web::ServerError>(record)));
  }
}

}  // namespace ck::server
