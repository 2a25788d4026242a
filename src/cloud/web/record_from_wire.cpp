/*
 * Turns entries of a service answer into records, along two paths that share the small lookup
 * helpers at the top. recordFromWire builds the record from what the entry holds, passing each
 * field through fieldOf, and the first field that fails ends the whole record. recordAsSaved takes
 * the fields from the record that was sent, and uses the entry only to check name and type and to
 * read the modification date.
 */
#include "cloud/web/record_from_wire.h"

#include "cloud/web/field_wire.h"
#include "cloud/web/record_to_wire.h"
#include "cloud/web/web_errors.h"
#include "cloud/web/wire_timestamp.h"

namespace ck::cloud::web {
namespace {

// Returns a pointer into `map`, so it must not outlive the map's entry. Null stands both for a
// missing key and for a value that is not text.
const std::string* textAt(const Map& map, const char* key) {
  const Value* value = map.find(key);
  return value && value->isString() ? &value->asString() : nullptr;
}

bool isAssetField(const Map& field) {
  const std::string* type = textAt(field, "type");
  return type && (*type == "ASSETID" || *type == "ASSET");
}

// A missing or ill-typed date leaves the record without one; unlike a bad field, it does not fail
// the record.
std::optional<Date> modificationDateOf(const Map& wire) {
  const Value* modified = wire.find("modified");
  if (!modified || !modified->isMap()) return std::nullopt;
  const Value* timestamp = modified->asMap().find("timestamp");
  if (!timestamp || !timestamp->isInt()) return std::nullopt;
  return dateFromWireMilliseconds(timestamp->asInt());
}

// The value of one field, or the error that fails the record.
Result<FieldValue> fieldOf(const std::string& name, const Value& wire,
                           const AssetReader& readAsset) {
  // Assets branch off before the general field reader, because their dictionary goes to the
  // caller's reader, whose error is passed on unchanged.
  if (wire.isMap() && isAssetField(wire.asMap())) {
    const Value* asset = wire.asMap().find("value");
    if (!asset || !asset->isMap()) return unreadableAnswer("asset field " + name + " has no value");
    Result<AssetDownload> read = readAsset(asset->asMap());
    if (auto* error = std::get_if<Error>(&read)) return std::move(*error);
    return FieldValue(std::get<AssetDownload>(std::move(read)));
  }
  WireResult<FieldValue> read = fieldFromWire(wire);
  if (!read.ok()) return unreadableAnswer("field " + name + ": " + read.error().reason);
  return std::move(read.value());
}

}  // namespace

Result<Record> recordAsSaved(const Record& sent, const Map& wire) {
  // A missing or empty name reads as nothing, which compares unequal to any string, so it fails
  // here as well.
  if (recordNameOf(wire) != sent.recordID().recordName || !textAt(wire, "recordType"))
    return unreadableAnswer("a saved record's answer lacks its recordType or names another");
  Record saved(sent.recordType(), sent.recordID());
  for (const auto& [key, value] : sent.changes()) {
    if (!value) continue;
    // The field stays present but without a file, so saving this record again uploads nothing for
    // it.
    if (isAssetValue(*value))
      saved.set(key, AssetDownload{});
    else
      saved.set(key, *value);
  }
  saved.modificationDate = modificationDateOf(wire);
  return saved;
}

std::optional<std::string> recordNameOf(const Map& wire) {
  const std::string* name = textAt(wire, "recordName");
  if (!name || name->empty()) return std::nullopt;
  return *name;
}

Result<Record> recordFromWire(const Map& wire, const ZoneID& zone, const AssetReader& readAsset) {
  std::optional<std::string> name = recordNameOf(wire);
  const std::string* type = textAt(wire, "recordType");
  if (!name || !type) return unreadableAnswer("a record lacks its recordName or recordType");
  Record record(*type, RecordID{*name, zone});
  if (const Value* fields = wire.find("fields")) {
    if (!fields->isMap()) return unreadableAnswer("the fields of record " + *name);
    for (const auto& [key, value] : fields->asMap()) {
      Result<FieldValue> field = fieldOf(key, value, readAsset);
      if (auto* error = std::get_if<Error>(&field)) return std::move(*error);
      record.set(key, std::get<FieldValue>(std::move(field)));
    }
  }
  record.modificationDate = modificationDateOf(wire);
  return record;
}

}  // namespace ck::cloud::web
