/*
 * Builds Records from the maps of a parsed answer, in two ways. recordFromWire takes the values
 * from the wire, passing asset dictionaries to the caller's reader and other fields to
 * fieldFromWire. recordAsSaved takes the values from the record that was sent, and uses the answer
 * just to check identity and to get the modification date. Both fail when the name or type is
 * missing.
 */
#include "cloud/web/record_from_wire.h"

#include <charconv>

#include "cloud/web/field_wire.h"
#include "cloud/web/record_to_wire.h"
#include "cloud/web/web_errors.h"
#include "cloud/web/wire_timestamp.h"

namespace ck::cloud::web {
namespace {

// Null stands for a missing key as well as for a value that is not text, so callers treat the two
// alike.
const std::string* textAt(const Map& map, const char* key) {
  const Value* value = map.find(key);
  return value && value->isString() ? &value->asString() : nullptr;
}

bool isAssetField(const Map& field) {
  const std::string* type = textAt(field, "type");
  return type && (*type == "ASSETID" || *type == "ASSET");
}

// A missing or ill-typed part leaves the date unset and does not fail the record.
std::optional<Date> modificationDateOf(const Map& wire) {
  const Value* modified = wire.find("modified");
  if (!modified || !modified->isMap()) return std::nullopt;
  const Value* timestamp = modified->asMap().find("timestamp");
  if (!timestamp || !timestamp->isInt()) return std::nullopt;
  return dateFromWireMilliseconds(timestamp->asInt());
}

// `numbersAsStrings` answers give an INT64 as decimal text: the integer, or
// nothing when the text is not one.
std::optional<Value> int64FromText(const Map& field) {
  const std::string* type = textAt(field, "type");
  const std::string* text = textAt(field, "value");
  if (!type || *type != "INT64" || !text) return std::nullopt;
  int64_t number = 0;
  const char* end = text->data() + text->size();
  auto [stop, failure] = std::from_chars(text->data(), end, number);
  // from_chars stops at the first character it cannot use, so "12a" yields 12 with `stop` before
  // the "a" and is refused here. "-7" passes; "+7", " 7" and numbers beyond 64 bits report a
  // failure.
  if (failure != std::errc() || stop != end || text->empty()) return std::nullopt;
  // Wrapped as a typed field again, so that fieldFromWire reads it by the same path as an INT64
  // sent as a number.
  return Value(typedWireField(Value(number), "INT64"));
}

// The value of one field, or nothing when this side cannot read it.
std::optional<FieldValue> fieldOf(const Value& wire, const AssetReader& readAsset) {
  if (wire.isMap() && isAssetField(wire.asMap())) {
    const Value* asset = wire.asMap().find("value");
    // An asset field without a dictionary is dropped from the record, whereas one whose read fails
    // below stays in it as an empty AssetDownload.
    if (!asset || !asset->isMap()) return std::nullopt;
    Result<AssetDownload> read = readAsset(asset->asMap());
    // Without its bytes the asset has no local copy, which the pull reports.
    if (std::holds_alternative<Error>(read)) return FieldValue(AssetDownload{});
    return FieldValue(std::get<AssetDownload>(std::move(read)));
  }
  std::optional<Value> integer = wire.isMap() ? int64FromText(wire.asMap()) : std::nullopt;
  WireResult<FieldValue> read = fieldFromWire(integer ? *integer : wire);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value());
}

}  // namespace

Result<Record> recordAsSaved(const Record& sent, const Map& wire) {
  // An empty optional never equals a string, so an answer without a recordName fails this
  // comparison too.
  if (recordNameOf(wire) != sent.recordID().recordName || !textAt(wire, "recordType"))
    return unreadableAnswer("a saved record's answer lacks its recordType or names another");
  Record saved(sent.recordType(), sent.recordID());
  for (const auto& [key, value] : sent.changes()) {
    // A change without a value is a cleared field, which the saved record no longer has.
    if (!value) continue;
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
  // An entry with no "fields" key gives a record without fields; only a "fields" of another kind
  // is an error.
  if (const Value* fields = wire.find("fields")) {
    if (!fields->isMap()) return unreadableAnswer("the fields of record " + *name);
    for (const auto& [key, value] : fields->asMap())
      if (std::optional<FieldValue> field = fieldOf(value, readAsset))
        record.set(key, std::move(*field));
  }
  record.modificationDate = modificationDateOf(wire);
  return record;
}

}  // namespace ck::cloud::web
