// A stored record as callers see it: typed fields, asset copies as paths
// into the store, and its modification date.
#pragma once

#include <string>

#include "cloud/local/asset_files.h"
#include "cloud/local/field_codec.h"
#include "cloud/record.h"

namespace ck::cloud::local {

struct StoredRecordView {
  const std::string& type;
  const RecordID& id;
  const StoredFields& fields;
  double modified;  // seconds since 1970
};

// Whether the record's assets come with the paths of their copies.
enum class AssetCopies { kNamed, kWithheld };

Record toCloudRecord(const StoredRecordView& stored, const AssetFiles& assets,
                     AssetCopies copies = AssetCopies::kNamed);

}  // namespace ck::cloud::local
