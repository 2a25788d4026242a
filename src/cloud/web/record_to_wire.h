// The records/modify operations of a save and a deletion.
//
// Readings where the reference leaves a choice:
// - A save is a forceUpdate: created when missing, else updated without a
//   change-tag check, the last writer winning. It carries every field the
//   record touched; a cleared field goes as {"value": null}, which clears it
//   on the service.
// - An asset field (AssetUpload, or an AssetDownload with a local copy) is
//   left for the caller to upload; its value is the upload's singleFile
//   dictionary. An AssetDownload without a local copy has no bytes to send:
//   the field is left out, and the service keeps what it has.
// - Each field goes out as the wire type `FieldTypes` gives it, else as its
//   value's kind says. A value with no wire form (an OtherField, a date
//   beyond the wire's range), or none as its field's type (a fractional
//   number for INT64), fails the record alone with 12 (invalidArguments).
// - A deletion is a forceDelete.
#pragma once

#include <string>
#include <vector>

#include "base/json_write.h"
#include "base/value.h"
#include "cloud/operations.h"
#include "cloud/web/field_types.h"

namespace ck::cloud::web {

// An asset field whose file is still to be uploaded.
struct AssetField {
  std::string fieldName;
  std::string path;
};

// A save before its operation is written: the wire value of each field but
// its texts (which are written from the record itself), by name, and the
// files to upload, whose fields join the others once uploaded.
struct SaveDraft {
  Map fields;
  std::vector<AssetField> assets;
};

// The save's draft, or the error of a field that has no wire form as its type.
Result<SaveDraft> saveDraftOf(const Record& record, const FieldTypes& types);

bool isAssetValue(const FieldValue& value);
// Whether saving `record` uploads a file first (see above).
bool hasAssetToUpload(const Record& record);

// The value of an uploaded asset field, from the upload's singleFile.
Map uploadedAssetField(Map singleFile);

// Writes the forceUpdate of `record` with the fields of its draft.
void writeForceUpdate(JsonTextWriter& json, const Record& record, const SaveDraft& draft);
void writeForceDelete(JsonTextWriter& json, const RecordID& id);

}  // namespace ck::cloud::web
