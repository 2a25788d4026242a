/*
 * Checks the fields of one record against a declared schema and yields the first mismatch as a
 * BAD_REQUEST, or nothing when all of them fit. schemaRefusal settles the record type, then passes
 * each field to fieldRefusal, which compares the declared type with the value's tag or, without a
 * tag, with its JSON kind. Malformed fields are let through here on purpose, because the field
 * reader refuses them.
 */
#include "server/schema_check.h"

#include "server/wire_reply.h"

namespace ck::server {
namespace {

// The type an untagged value reads as; nothing for an object, whose kind
// its field decides.
std::optional<std::string> untaggedType(const Value& value) {
  if (value.isString()) return "STRING";
  // Ints are settled before the isNumber test, so 3 reads as INT64 and 3.5 as DOUBLE.
  if (value.isBool() || value.isInt()) return "INT64";
  if (value.isNumber()) return "DOUBLE";
  // This is no wire type name, so an untagged list is refused even for a list field.
  if (value.isList()) return "a list without a type";
  return std::nullopt;
}

bool takesObjects(const std::string& type) {
  return type == "ASSETID" || type == "REFERENCE" || type == "LOCATION";
}

std::optional<cloud::web::ServerError> fieldRefusal(const std::string& name,
                                                    const std::string& declared,
                                                    const Value& field) {
  if (!field.isMap()) return std::nullopt;  // the field reader refuses it
  const Value* value = field.asMap().find("value");
  if (!value || value->isNull()) return std::nullopt;
  const Value* tag = field.asMap().find("type");
  if (tag && tag->isString()) {
    std::optional<std::string> type = cloud::canonicalWireType(tag->asString());
    if (!type || *type == declared) return std::nullopt;
    return badRequest("invalid attempt to set value type " + *type + " for field '" + name +
                      "' defined to be " + declared);
  }
  std::optional<std::string> type = untaggedType(*value);
  // A known kind must equal the declared type, and an object, which has none, needs a field that
  // takes objects. An untagged 5 for a DOUBLE field reads as INT64 and is refused.
  if (type ? *type == declared : takesObjects(declared)) return std::nullopt;
  return badRequest("Invalid value for field '" + name + "', expected type " + declared);
}

}  // namespace

std::optional<cloud::web::ServerError> schemaRefusal(const cloud::RecordSchema& schema,
                                                     const std::string& recordType,
                                                     const Map* fields) {
  if (!schema.hasRecordType(recordType))
    return badRequest("Did not find record type: " + recordType);
  if (!fields) return std::nullopt;
  for (const auto& [name, field] : *fields) {
    // Null means that the record type declares no such field. The loop stops at the first refusal,
    // so a record with several bad fields reports one.
    const std::string* declared = schema.fieldType(recordType, name);
    if (!declared) return badRequest("Field '" + name + "' not found in " + recordType);
    if (auto refusal = fieldRefusal(name, *declared, field)) return refusal;
  }
  return std::nullopt;
}

}  // namespace ck::server
