// The record types of a container and the one wire type of each of their
// fields, as a JSON file gives them:
//
//   {"recordTypes": {"Note": {"title": "STRING", "pinned": "INT64"},
//                    "Doc": {}}}
//
// Type names are the web services' own: STRING, INT64, DOUBLE, TIMESTAMP,
// BYTES, ENCRYPTED_BYTES, REFERENCE, ASSETID, LOCATION and their *_LIST
// forms; ASSET reads as ASSETID. The web backend reads it to choose each
// field's wire type, and local-cloud-server to refuse what the service would.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ck::cloud {

// The wire type names a schema may give a field (ASSET as ASSETID).
std::optional<std::string> canonicalWireType(std::string_view name);

class RecordSchema {
 public:
  using Fields = std::map<std::string, std::string, std::less<>>;

  // Declares `field` of `recordType` (adding the type when new) as `wireType`,
  // replacing an earlier declaration.
  void set(const std::string& recordType, const std::string& field, std::string wireType);
  void addRecordType(const std::string& recordType);
  // Every declaration of `other` over this one's.
  void overlay(const RecordSchema& other);

  bool hasRecordType(std::string_view recordType) const;
  // The declared wire type, or nothing.
  const std::string* fieldType(std::string_view recordType, std::string_view field) const;
  const std::map<std::string, Fields, std::less<>>& recordTypes() const { return types_; }
  bool empty() const { return types_.empty(); }

 private:
  std::map<std::string, Fields, std::less<>> types_;
};

// The schema `text` holds, or what is wrong with it.
std::variant<RecordSchema, std::string> parseRecordSchema(std::string text);

// The schema in the file at `path`, or "<path>: what is wrong with it".
std::variant<RecordSchema, std::string> readRecordSchemaFile(const std::string& path);

}  // namespace ck::cloud
