#include "cloud/local/cloud_record.h"

namespace ck::cloud::local {

Record toCloudRecord(const StoredRecordView& stored, const AssetFiles& assets,
                     bool withoutAssetFiles) {
  Record record(stored.type, stored.id);
  for (const auto& [name, value] : stored.fields) {
    const auto* asset = std::get_if<Asset>(&value);
    if (!asset) {
      record.set(name, value);
    } else if (withoutAssetFiles || !asset->fileURL) {
      record.set(name, Asset{});
    } else {
      // A reference not of the store's form comes back without a file.
      record.set(name, Asset{assets.pathOf(*asset->fileURL)});
    }
  }
  record.modificationDate = Date{stored.modified};
  return record;
}

}  // namespace ck::cloud::local
