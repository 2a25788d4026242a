#include "pull/record_fields.h"

#include <type_traits>

#include "base/base64.h"
#include "pull/attachment_text.h"

namespace ck {
namespace {

double millisecondsSince1970(const Date& date) { return date.secondsSince1970 * 1000; }

// One field's value for the event, or nothing for a kind that is never copied.
OptValue convertField(const cloud::FieldValue& field) {
  return std::visit(
      [](const auto& v) -> OptValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
          return Value(v);
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
          if (v == 0 || v == 1) return Value(v == 1);
          return Value(v);
        } else if constexpr (std::is_same_v<T, Date>) {
          return Value(millisecondsSince1970(v));
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return Value(base64Encode(v.data));
        } else {
          return std::nullopt;  // assets and other kinds
        }
      },
      field);
}

// A time stamp field as a number for comparison; anything but a number is 0.
// Booleans count as 0 and 1, since a pushed 0 or 1 is stored as one.
double timeStampOf(const cloud::Record& record, const std::string& key) {
  const cloud::FieldValue* field = record.get(key);
  if (field == nullptr) return 0;
  if (auto* i = std::get_if<int64_t>(field)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(field)) return *d;
  if (auto* b = std::get_if<bool>(field)) return *b ? 1 : 0;
  return 0;
}

const cloud::AssetDownload* contentAssetOf(const cloud::Record& record) {
  const cloud::FieldValue* field = record.get("contentAsset");
  return field != nullptr ? std::get_if<cloud::AssetDownload>(field) : nullptr;
}

// The attachment's `updatedAt`: the record's `assetUpdatedAt` as converted,
// else its modification time, else the integer 0.
Value attachmentUpdatedAt(Map& fields, const cloud::Record& record) {
  if (Value* stamp = fields.find("assetUpdatedAt")) {
    Value out = std::move(*stamp);
    fields.erase("assetUpdatedAt");
    return out;
  }
  if (record.modificationDate) return Value(millisecondsSince1970(*record.modificationDate));
  return Value(0);
}

}  // namespace

Map recordToFields(const cloud::Record& record) {
  Map fields;
  for (const auto& [key, field] : record.changes()) {
    if (!field) continue;
    if (OptValue value = convertField(*field)) fields.appendUnique(key, std::move(*value));
  }
  return fields;
}

std::optional<Map> fieldsForEmit(const cloud::Record& record, FileSystem& files) {
  Map fields = recordToFields(record);
  const cloud::AssetDownload* asset = contentAssetOf(record);
  if (asset == nullptr) {
    fields.erase("assetUpdatedAt");
    return fields;
  }
  double assetUpdatedAt = timeStampOf(record, "assetUpdatedAt");
  double updatedAt = timeStampOf(record, "updatedAt");
  // The inline text wins only when strictly newer than the attachment.
  if (record.get("content") != nullptr && updatedAt > assetUpdatedAt) {
    fields.erase("contentAsset");
    fields.erase("assetUpdatedAt");
    return fields;
  }
  if (!asset->localCopy) return std::nullopt;
  std::optional<std::string> text = readUtf8File(files, *asset->localCopy);
  if (!text) return std::nullopt;
  fields.set("content", Value(std::move(*text)));
  fields.erase("contentAsset");
  Value stamp = attachmentUpdatedAt(fields, record);
  fields.set("updatedAt", std::move(stamp));
  return fields;
}

}  // namespace ck
