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
    if (!value) {
      draft.fields.set(name, Map{{"value", nullptr}});
    } else if (isAssetValue(*value)) {
      if (std::optional<std::string> file = assetFileOf(*value))
        draft.assets.push_back({name, std::move(*file)});
    } else {
      WireResult<Map> wire = fieldToWire(*value);
      if (!wire.ok())
        return makeCloudError(kInvalidArguments,
                              "Field " + name + " cannot be sent: " + wire.error().reason);
      draft.fields.set(name, std::move(wire.value()));
    }
  }
  return draft;
}

Map uploadedAssetField(Map singleFile) {
  Map field;
  field.appendUnique("value", std::move(singleFile));
  return field;
}

Map forceUpdateOperation(const Record& record, Map fields) {
  Map wire{{"recordName", record.recordID().recordName}, {"recordType", record.recordType()}};
  wire.appendUnique("fields", std::move(fields));
  return Map{{"operationType", "forceUpdate"}, {"record", std::move(wire)}};
}

Map forceDeleteOperation(const RecordID& id) {
  return Map{{"operationType", "forceDelete"}, {"record", Map{{"recordName", id.recordName}}}};
}

}  // namespace ck::cloud::web
