#include "server/wire_record.h"

#include <filesystem>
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
  std::string text = "{\"value\":" + stored.json + "}";
  JsonObjectParser parser;
  std::optional<Map> wrapped = parser.parseObject(text);
  if (!wrapped) return std::nullopt;
  const Value* value = wrapped->find("value");
  if (!value) return std::nullopt;
  return *value;
}

// The wire field of a stored value; nothing for one that has no wire form
// (a kind the embedded helper keeps only by name, a copy that is gone).
std::optional<Map> fieldToWire(const StoredValue& stored, const WireRecordContext& context) {
  return std::visit(
      [&](const auto& v) -> std::optional<Map> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, StoredAsset>) {
          std::optional<Map> asset = context.assetValue(v.copyName);
          if (!asset) return std::nullopt;
          return cloud::web::typedWireField(std::move(*asset), "ASSETID");
        } else if constexpr (std::is_same_v<T, StoredWire>) {
          std::optional<Value> value = wireValueOf(v);
          if (!value) return std::nullopt;
          return cloud::web::typedWireField(std::move(*value), v.type);
        } else {
          cloud::web::WireResult<Map> wire = cloud::web::fieldToWire(cloud::FieldValue(v));
          if (!wire.ok()) return std::nullopt;
          return std::move(wire.value());
        }
      },
      stored);
}

bool isDesired(const std::string& name, const DesiredKeys& desired) {
  if (!desired) return true;
  for (const std::string& key : *desired)
    if (key == name) return true;
  return false;
}

Map userTimestamp(double seconds, const WireRecordContext& context) {
  return Map{{"timestamp", cloud::web::wireMilliseconds(Date{seconds}).value_or(0)},
             {"userRecordName", context.userRecordName()},
             {"deviceID", kDeviceID}};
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
    if (!name.isString()) return badRequest(refusal);
    names.push_back(name.asString());
  }
  return Names(std::move(names));
}

WireRecordContext::WireRecordContext(const cloud::local::AssetFiles& assets,
                                     const DownloadLinks& links, std::string userRecordName)
    : assets_(assets), links_(links), userRecordName_(std::move(userRecordName)) {}

std::optional<Map> WireRecordContext::assetValue(const std::string& copyName) const {
  std::optional<std::string> path = assets_.pathOf(copyName);
  if (!path) return std::nullopt;
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(*path, error);
  if (error) return std::nullopt;
  std::optional<std::string> checksum = checksumOf(copyName, *path);
  if (!checksum) return std::nullopt;
  return Map{{"fileChecksum", *checksum},
             {"size", static_cast<int64_t>(size)},
             {"referenceChecksum", *checksum},
             {"wrappingKey", ""},
             {"downloadURL", links_.downloadURL(copyName)}};
}

void WireRecordContext::rememberChecksum(const std::string& copyName,
                                         std::string fileChecksum) const {
  MutexLock lock(mutex_);
  checksums_.insert_or_assign(copyName, std::move(fileChecksum));
}

std::optional<std::string> WireRecordContext::checksumOf(const std::string& copyName,
                                                         const std::string& path) const {
  {
    MutexLock lock(mutex_);
    if (auto it = checksums_.find(copyName); it != checksums_.end()) return it->second;
  }
  // Read without the lock: two threads may both hash a new copy, and agree.
  std::optional<std::string> checksum = fileChecksumOf(path);
  if (checksum) rememberChecksum(copyName, *checksum);
  return checksum;
}

std::string recordChangeTag(const std::string& zoneIncarnation, int64_t changeSeq) {
  return lowerHex(zoneIncarnation) + "-" + std::to_string(changeSeq);
}

Map recordToWire(const std::string& recordName, const RecordRow& row,
                 const std::string& zoneIncarnation, const DesiredKeys& desired,
                 const WireRecordContext& context) {
  Map fields;
  for (const auto& [name, value] : row.fields) {
    if (!isDesired(name, desired)) continue;
    if (std::optional<Map> field = fieldToWire(value, context)) fields.set(name, std::move(*field));
  }
  // Entry by entry, so that the fields are moved in rather than copied.
  Map record;
  record.reserve(7);
  record.appendUnique("recordName", recordName);
  record.appendUnique("recordType", row.type);
  record.appendUnique("recordChangeTag", recordChangeTag(zoneIncarnation, row.changeSeq));
  record.appendUnique("fields", std::move(fields));
  // Records saved before the store kept creation times.
  record.appendUnique("created", userTimestamp(row.created.value_or(row.modified), context));
  record.appendUnique("modified", userTimestamp(row.modified, context));
  record.appendUnique("deleted", false);
  return record;
}

Map tombstoneToWire(const std::string& recordName) {
  return Map{{"recordName", recordName}, {"deleted", true}};
}

}  // namespace ck::server
