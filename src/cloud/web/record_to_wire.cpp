#include "cloud/web/record_to_wire.h"

#include "cloud/web/field_wire.h"

namespace ck::cloud::web {
namespace {

// The file holding an asset field's bytes; nothing for one without.
std::optional<std::string> assetFileOf(const FieldValue& value) {
  // Call this only after isAssetValue has said yes: for any other kind of value std::get throws.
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

Result<SaveDraft> saveDraftOf(const Record& record, const FieldTypes& types) {
  SaveDraft draft;
  for (const auto& [name, value] : record.changes()) {
    if (!value) {
      draft.fields.set(name, Map{{"value", nullptr}});
      continue;
    }
    std::optional<std::string> type = types.typeOf(record.recordType(), name);
    if (isAssetValue(*value) && (!type || *type == "ASSETID")) {
      if (std::optional<std::string> file = assetFileOf(*value))
        draft.assets.push_back({name, std::move(*file)});
    } else if (!std::holds_alternative<std::string>(*value) || (type && *type != "STRING")) {
      WireResult<Map> wire = type ? fieldToWireAs(*value, *type) : fieldToWire(*value);
      if (!wire.ok())
        return makeCloudError(kInvalidArguments,
                              "Field " + name + " cannot be sent: " + wire.error().reason);
      draft.fields.set(name, std::move(wire.value()));
    }  // else text written straight from the record
  }
  return draft;
}

Map uploadedAssetField(Map singleFile) {
  // Tagged like every other field: the service may refuse an untagged value.
  return typedWireField(Value(std::move(singleFile)), "ASSETID");
}

void writeForceUpdate(JsonTextWriter& json, const Record& record, const SaveDraft& draft) {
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
    if (const Value* wire = draft.fields.find(name)) {
      json.key(name);
      json.value(*wire);
    } else if (const auto* text = value ? std::get_if<std::string>(&*value) : nullptr) {
      json.key(name);
      writeStringFieldToWire(json, *text);  // note texts, the bulk of a save, are not copied
    }  // else an asset without a local copy: no bytes to send, left out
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
