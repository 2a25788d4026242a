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

// With `withoutAssetFiles`, assets come without a local file.
Record toCloudRecord(const StoredRecordView& stored, const AssetFiles& assets,
                     bool withoutAssetFiles = false);

}  // namespace ck::cloud::local
