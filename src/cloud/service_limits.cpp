#include "cloud/service_limits.h"

#include <string>

namespace ck::cloud {
namespace {

size_t valueBytes(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text->size();
  if (const auto* bytes = std::get_if<Bytes>(&value)) return bytes->data.size();
  if (const auto* other = std::get_if<OtherField>(&value)) return other->description.size();
  return kFixedValueBytes;
}

}  // namespace

Error tooManyItems(size_t count) {
  return makeCloudError(kLimitExceeded, "Too many items in one request: " + std::to_string(count) +
                                            " records and deletions, at most " +
                                            std::to_string(kMaxItemsPerModify));
}

size_t fieldBytes(std::string_view name, const FieldValue* value) {
  if (value && (std::holds_alternative<AssetUpload>(*value) ||
                std::holds_alternative<AssetDownload>(*value)))
    return 0;
  return name.size() + (value ? valueBytes(*value) : 0);
}

size_t nonAssetBytes(const Record& record) {
  size_t total = 0;
  for (const auto& [name, value] : record.changes())
    total += fieldBytes(name, value ? &*value : nullptr);
  return total;
}

Error recordTooLarge(size_t bytes) {
  return makeCloudError(kLimitExceeded, "Record too large: " + std::to_string(bytes) +
                                            " bytes of fields other than assets, at most " +
                                            std::to_string(kMaxRecordBytes));
}

}  // namespace ck::cloud
