#include "push/item_conversion.h"

#include <simdjson.h>

#include "push/record_builder.h"

namespace ck {
namespace {

std::optional<cloud::Record> recordOfItem(const char* type, Map& item, const cloud::ZoneID& zone) {
  Value* name = item.find("name");
  Value* fields = item.find("fields");
  if (name == nullptr || !name->isString() || fields == nullptr || !fields->isMap())
    return std::nullopt;
  return buildRecord(type, name->asString(), std::move(fields->asMap()), zone);
}

// Writes the text to a spill file and attaches it in place of inline content.
// False refuses the note: text over the ceiling or not UTF-8, or a failed write.
bool spillContent(std::string text, cloud::Record& record, SpillTarget& spill) {
  if (static_cast<int64_t>(text.size()) > spill.maxBytes) return false;
  // Requests arrive repaired to UTF-8; this only guards other callers, and is fast.
  if (!simdjson::validate_utf8(text.data(), text.size())) return false;
  std::optional<std::string> path = spill.files.write(spill.directory, text);
  if (!path) return false;
  record.clear("content");
  record.set("contentAsset", cloud::AssetUpload{std::move(*path)});
  return true;
}

std::optional<cloud::Record> convertNote(Map item, const cloud::ZoneID& zone, SpillTarget& spill) {
  std::optional<cloud::Record> record = recordOfItem("Note", item, zone);
  if (!record) return std::nullopt;
  Value* content = item.find("contentAsset");
  if (content != nullptr && content->isString() &&
      !spillContent(std::move(content->asString()), *record, spill))
    return std::nullopt;
  return record;
}

}  // namespace

ConvertedItems convertItems(std::optional<std::vector<Map>> notes,
                            std::optional<std::vector<Map>> docs, const cloud::ZoneID& zone,
                            SpillTarget spill) {
  ConvertedItems out;
  auto keep = [&out](std::optional<cloud::Record> record) {
    if (record) {
      out.records.push_back(std::move(*record));
    } else {
      ++out.malformed;
    }
  };
  if (notes) {
    for (Map& item : *notes) keep(convertNote(std::move(item), zone, spill));
  }
  if (docs) {
    for (Map& item : *docs) keep(recordOfItem("Doc", item, zone));
  }
  return out;
}

}  // namespace ck
