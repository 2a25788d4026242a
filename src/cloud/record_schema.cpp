/*
 * Reads a schema from a JSON file into nested maps, record type to field to wire type, and answers
 * lookups on them. The file's text goes through the JSON parser, then each type name through
 * canonicalWireType, so a parsed schema holds canonical names only. The first problem found ends
 * the parse with a message and no partial schema; the file reader puts the path in front of that
 * message.
 */
#include "cloud/record_schema.h"

#include "base/file_io.h"
#include "base/file_system.h"
#include "base/json_parse.h"
#include "base/value.h"

namespace ck::cloud {
namespace {

// A schema file is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxSchemaFileBytes = 4 * 1024 * 1024;

constexpr std::string_view kElementTypes[] = {
    "STRING",          "INT64",     "DOUBLE",  "TIMESTAMP", "BYTES",
    "ENCRYPTED_BYTES", "REFERENCE", "ASSETID", "LOCATION",
};

bool isElementType(std::string_view name) {
  for (std::string_view known : kElementTypes)
    if (known == name) return true;
  return false;
}

}  // namespace

// Takes off a list suffix, checks what is left against the element types and puts the suffix back.
// ASSET_LIST gives ASSET, then ASSETID, then ASSETID_LIST. STRING_LIST_LIST leaves STRING_LIST,
// which is no element type, so lists of lists are refused. Matching is case-sensitive.
std::optional<std::string> canonicalWireType(std::string_view name) {
  constexpr std::string_view kListSuffix = "_LIST";
  // The strict size test keeps a bare _LIST from counting as a list of an empty element; it is
  // looked up whole and refused.
  bool isList = name.size() > kListSuffix.size() && name.ends_with(kListSuffix);
  std::string_view element = isList ? name.substr(0, name.size() - kListSuffix.size()) : name;
  if (element == "ASSET") element = "ASSETID";
  if (!isElementType(element)) return std::nullopt;
  return std::string(element) + (isList ? std::string(kListSuffix) : std::string());
}

// Stores wireType unchecked; parseRecordSchema passes it in canonical form, and other callers need
// to do the same if readers are to rely on that.
void RecordSchema::set(const std::string& recordType, const std::string& field,
                       std::string wireType) {
  types_[recordType].insert_or_assign(field, std::move(wireType));
}

// Indexing creates an empty field map for a new type and leaves the fields of a known one alone.
void RecordSchema::addRecordType(const std::string& recordType) { types_[recordType]; }

void RecordSchema::overlay(const RecordSchema& other) {
  for (const auto& [type, fields] : other.types_) {
    // Declares the type even when it has no fields, which the inner loop alone would lose. Fields
    // that only this schema has are kept.
    addRecordType(type);
    for (const auto& [field, wireType] : fields) set(type, field, wireType);
  }
}

bool RecordSchema::hasRecordType(std::string_view recordType) const {
  return types_.find(recordType) != types_.end();
}

// Null for an unknown type as well as an unknown field; hasRecordType tells the two apart. The
// pointer leads into this schema's own map, so it must not outlive the schema, and a later set of
// the same field changes the string behind it.
const std::string* RecordSchema::fieldType(std::string_view recordType,
                                           std::string_view field) const {
  auto type = types_.find(recordType);
  if (type == types_.end()) return nullptr;
  auto found = type->second.find(field);
  return found == type->second.end() ? nullptr : &found->second;
}

std::variant<RecordSchema, std::string> parseRecordSchema(std::string text) {
  JsonObjectParser parser;
  std::optional<Map> root = parser.parseObject(text);
  if (!root) return std::string("it is not one JSON object");
  const Value* types = root->find("recordTypes");
  if (!types || !types->isMap()) return std::string("\"recordTypes\" is not an object");
  RecordSchema schema;
  for (const auto& [typeName, fields] : types->asMap()) {
    if (typeName.empty()) return std::string("a record type has an empty name");
    if (!fields.isMap())
      return "record type \"" + typeName + "\" is not an object of field names and types";
    schema.addRecordType(typeName);
    for (const auto& [fieldName, wireType] : fields.asMap()) {
      std::string where = "field \"" + fieldName + "\" of record type \"" + typeName + "\"";
      if (fieldName.empty()) return "record type \"" + typeName + "\" has a field with no name";
      if (!wireType.isString()) return where + " does not name its type in a string";
      std::optional<std::string> canonical = canonicalWireType(wireType.asString());
      if (!canonical)
        return where + " has the unknown type \"" + wireType.asString() +
               "\" (STRING, INT64, DOUBLE, TIMESTAMP, BYTES, ENCRYPTED_BYTES, REFERENCE, "
               "ASSETID, LOCATION or one of these with _LIST)";
      schema.set(typeName, fieldName, std::move(*canonical));
    }
  }
  return schema;
}

std::variant<RecordSchema, std::string> readRecordSchemaFile(const std::string& path) {
  std::optional<std::string> text =
      readSmallRegularFile(systemFileSystem(), path, kMaxSchemaFileBytes);
  if (!text) return path + ": cannot be read (missing, not a regular file, or over 4 MB)";
  auto parsed = parseRecordSchema(std::move(*text));
  if (auto* problem = std::get_if<std::string>(&parsed)) return path + ": " + *problem;
  return parsed;
}

}  // namespace ck::cloud
