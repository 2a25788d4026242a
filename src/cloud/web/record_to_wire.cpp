#include "cloud/web/record_to_wire.h"

#include "cloud/web/field_wire.h"

namespace ck::cloud::web {
namespace {

// The file holding an asset field's bytes; nothing for one without.
std::optional<std::string> assetFileOf(const FieldValue& value) {
  if (const auto* upload = std::get_if<AssetUpload>(&value)) return upload->sourceFile;
  return std::get<AssetDownload>(value).localCopy;
}

}  // namespace

bool isAssetValue(const FieldValue& value) {
  return std::holds_alternative<AssetUpload>(value) || std::holds_alternative<AssetDownload>(value);
}

bool hasAssetToUpload(const Record& record) {
  for (const auto& [name, value] : record.changes())
    if (value && isAssetValue(*value) && assetFileOf(*value)) return true;
  return false;
}

Result<SaveDraft> saveDraftOf(const Record& record) {
  SaveDraft draft;
  for (const auto& [name, value] : record.changes()) {
    if (!value || std::holds_alternative<std::string>(*value)) continue;
    if (isAssetValue(*value)) {
      if (std::optional<std::string> file = assetFileOf(*value))
        draft.assets.push_back({name, std::move(*file)});
      continue;
    }
    WireResult<Map> wire = fieldToWire(*value);
    if (!wire.ok())
      return makeCloudError(kInvalidArguments,
                            "Field " + name + " cannot be sent: " + wire.error().reason);
  }
  return draft;
}

Map uploadedAssetField(Map singleFile) {
  Map field;
  field.appendUnique("value", std::move(singleFile));
  return field;
}

void writeForceUpdate(JsonTextWriter& json, const Record& record, const Map& uploaded) {
  json.openObject();
  json.key("operationType");
  json.string("forceUpdate");
  json.key("record");
  json.openObject();
  json.key("recordName");
  json.string(record.recordID().recordName);
  json.key("recordType");
  json.string(record.recordType());
  json.key("fields");
  json.openObject();
  for (const auto& [name, value] : record.changes()) {
    if (!value) {
      json.key(name);
      json.value(Map{{"value", nullptr}});
    } else if (isAssetValue(*value)) {
      // An asset without a local copy has no bytes to send: left out.
      if (const Value* sent = uploaded.find(name)) {
        json.key(name);
        json.value(*sent);
      }
    } else {
      json.key(name);
      if (writeFieldToWire(json, *value)) json.refuse();  // the draft found it writable
    }
  }
  json.closeObject();
  json.closeObject();
  json.closeObject();
}

void writeForceDelete(JsonTextWriter& json, const RecordID& id) {
  json.openObject();
  json.key("operationType");
  json.string("forceDelete");
  json.key("record");
  json.openObject();
  json.key("recordName");
  json.string(id.recordName);
  json.closeObject();
  json.closeObject();
}

}  // namespace ck::cloud::web
