/*
 * Settles the wire type a record's field goes out as, from two tables. The declared one is built
 * once, the learned one starts from its file and grows with each fetched record that teaches
 * something. Lookups ask the declared table first and learning skips what it already names, so a
 * learned type never overrides a declared one.
 */
#include "cloud/web/field_types.h"

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/file_name_key.h"
#include "base/file_system.h"
#include "base/json_write.h"
#include "cloud/web/field_wire.h"

namespace ck::cloud::web {
namespace {

constexpr size_t kMaxLearnedFileBytes = 4 * 1024 * 1024;

RecordSchema readLearned(const std::string& path) {
  if (path.empty()) return {};
  std::optional<std::string> text =
      readSmallRegularFile(systemFileSystem(), path, kMaxLearnedFileBytes);
  if (!text) return {};
  // A damaged file only costs what it taught: the next fetches teach it again.
  auto parsed = parseRecordSchema(std::move(*text));
  if (auto* schema = std::get_if<RecordSchema>(&parsed)) return std::move(*schema);
  return {};
}

// Gives one object such as {"recordTypes":{"Note":{"title":"STRING"}}}, the text readLearned hands
// to parseRecordSchema at a later start.
std::string schemaText(const RecordSchema& schema) {
  std::string text;
  JsonTextWriter json(text);
  json.openObject();
  json.key("recordTypes");
  json.openObject();
  for (const auto& [type, fields] : schema.recordTypes()) {
    json.key(type);
    json.openObject();
    for (const auto& [field, wireType] : fields) {
      json.key(field);
      json.string(wireType);
    }
    json.closeObject();
  }
  json.closeObject();
  json.closeObject();
  text += '\n';
  return text;
}

}  // namespace

RecordSchema builtInFieldTypes() {
  RecordSchema schema;
  for (const char* type : {"Note", "Doc"}) {
    schema.set(type, "content", "STRING");
    schema.set(type, "contentAsset", "ASSETID");
    schema.set(type, "updatedAt", "INT64");
    schema.set(type, "assetUpdatedAt", "INT64");
  }
  return schema;
}

std::string learnedFieldTypesFileName(std::string_view containerID, std::string_view environment) {
  std::string key;
  key.append(containerID).append("+").append(environment);
  return fileNameForKey("web-field-types-", key, ".json");
}

// Members are set in the order the class declares them, so learnedFile_ must stay ahead of
// learned_, which reads it.
FieldTypes::FieldTypes(const RecordSchema& hostSchema, std::string learnedFile, FileSystem& files)
    : declared_([&] {
        RecordSchema declared = builtInFieldTypes();
        declared.overlay(hostSchema);
        return declared;
      }()),
      learnedFile_(std::move(learnedFile)),
      files_(files),
      learned_(readLearned(learnedFile_)) {}

std::optional<std::string> FieldTypes::typeOf(std::string_view recordType,
                                              std::string_view field) const {
  // declared_ is const and needs no lock. Both lookups return a copy, since a pointer into
  // learned_ could not be used once the lock is gone.
  if (const std::string* type = declared_.fieldType(recordType, field)) return *type;
  MutexLock lock(mutex_);
  if (const std::string* type = learned_.fieldType(recordType, field)) return *type;
  return std::nullopt;
}

void FieldTypes::learn(const Record& fetched) {
  MutexLock lock(mutex_);
  bool changed = false;
  for (const auto& [name, value] : fetched.changes()) {
    if (!value || declared_.fieldType(fetched.recordType(), name)) continue;
    // What a fetch reads keeps its wire kind, but for a flag, which only a
    // request reads, and the kinds that arrive as an OtherField without a
    // wire type's name.
    std::optional<std::string> type = canonicalWireType(valueTypeName(*value));
    if (!type) continue;
    const std::string* known = learned_.fieldType(fetched.recordType(), name);
    // A type already known leaves `changed` false, so a fetch that teaches nothing writes nothing.
    // A differing one replaces it: a field known as INT64 that comes back as 1.5 is DOUBLE from
    // then on.
    if (known && *known == *type) continue;
    learned_.set(fetched.recordType(), name, std::move(*type));
    changed = true;
  }
  // Losing the file only costs a later start what this fetch taught.
  if (changed && !learnedFile_.empty())
    replaceFileAtomically(files_, learnedFile_, schemaText(learned_), Durability::kLeftToTheSystem);
}

}  // namespace ck::cloud::web
