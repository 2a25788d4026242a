/*
 * Turns listed notes and docs into records to save; each item ends either in `records` or, with a
 * reason word, in `refused`. Both kinds go through recordOfItem for the name and fields checks,
 * and a note may then have its `contentAsset` text spilled to a file the record refers to. Data is
 * moved out of the items on the way, while the spill files stay listed in the caller's SpillList,
 * which has to outlive the upload.
 */
#include "push/item_conversion.h"

#include <simdjson.h>

#include <variant>

#include "push/record_builder.h"

namespace ck {
namespace {

// A record, or the reason word of a refusal.
using Conversion = std::variant<cloud::Record, const char*>;

Conversion recordOfItem(const char* type, Map& item, const cloud::ZoneID& zone) {
  Value* name = item.find("name");
  Value* fields = item.find("fields");
  if (name == nullptr || !name->isString() || name->asString().empty()) return kNoName;
  if (fields == nullptr || !fields->isMap()) return kNoFields;
  // buildRecord gives nothing only for an empty name, refused above, so there is a record to
  // dereference. The name stays in the item, where nameOf still finds it if the note is refused
  // later.
  return *buildRecord(type, name->asString(), std::move(fields->asMap()), zone);
}

// Writes the text to a spill file and attaches it in place of inline content.
// Nothing on success; else why the note is refused.
const char* spillContent(std::string text, cloud::Record& record, SpillTarget& spill) {
  // A text of exactly `maxBytes` passes, one byte more is refused before it is scanned or written.
  if (static_cast<int64_t>(text.size()) > spill.maxBytes) return kAssetTooLarge;
  // Requests arrive repaired to UTF-8; this only guards other callers, and is fast.
  if (!simdjson::validate_utf8(text.data(), text.size())) return kAssetNotUtf8;
  // The last step that can fail, so a refused note leaves no listed spill file.
  std::optional<std::string> path = spill.files.write(spill.directory, text);
  if (!path) return kAssetNotWritten;
  // The item's `fields` may have set `content` too; the record must not carry both.
  record.clear("content");
  record.set("contentAsset", cloud::AssetUpload{std::move(*path)});
  return nullptr;
}

Conversion convertNote(Map& item, const cloud::ZoneID& zone, SpillTarget& spill) {
  Conversion converted = recordOfItem("Note", item, zone);
  auto* record = std::get_if<cloud::Record>(&converted);
  if (record == nullptr) return converted;
  Value* content = item.find("contentAsset");
  if (content != nullptr && content->isString()) {
    if (const char* refusal = spillContent(std::move(content->asString()), *record, spill))
      return refusal;
  }
  return converted;
}

std::optional<std::string> nameOf(const Map& item) {
  const Value* name = item.find("name");
  if (name == nullptr || !name->isString() || name->asString().empty()) return std::nullopt;
  return name->asString();
}

}  // namespace

ConvertedItems convertItems(std::vector<ListedObject> notes, std::vector<ListedObject> docs,
                            const cloud::ZoneID& zone, SpillTarget spill) {
  ConvertedItems out;
  auto keep = [&out](const char* list, ListedObject& listed, Conversion converted) {
    if (auto* record = std::get_if<cloud::Record>(&converted)) {
      out.records.push_back(std::move(*record));
    } else {
      out.refused.push_back(
          {list, listed.index, nameOf(listed.item), std::get<const char*>(converted)});
    }
  };
  for (ListedObject& note : notes) keep("notes", note, convertNote(note.item, zone, spill));
  for (ListedObject& doc : docs) keep("docs", doc, recordOfItem("Doc", doc.item, zone));
  return out;
}

}  // namespace ck
