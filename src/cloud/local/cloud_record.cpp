#include "cloud/local/cloud_record.h"

#include <type_traits>

namespace ck::cloud::local {
namespace {

FieldValue cloudValue(const StoredValue& value, const AssetFiles& assets, AssetCopies copies) {
  return std::visit(
      [&](const auto& v) -> FieldValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, StoredAsset>) {
          if (copies == AssetCopies::kWithheld) return AssetDownload{};
          // A name not of the store's form comes back without a file.
          return AssetDownload{assets.pathOf(v.copyName)};
        } else if constexpr (std::is_same_v<T, StoredWire>) {
          // The helper never copies these kinds; the tag names what it is.
          return OtherField{v.type};
        } else {
          return v;
        }
      },
      value);
}

}  // namespace

Record toCloudRecord(const StoredRecordView& stored, const AssetFiles& assets, AssetCopies copies) {
  Record record(stored.type, stored.id);
  for (const auto& [name, value] : stored.fields)
    record.set(name, cloudValue(value, assets, copies));
  record.modificationDate = Date{stored.modified};
  return record;
}

}  // namespace ck::cloud::local
