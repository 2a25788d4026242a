// Checks messages against docs/protocol.schema.json. No JSON Schema library
// for C++ is packaged, so this knows the small part of JSON Schema (2020-12)
// that the protocol's schema uses, and refuses any other keyword rather than
// pass what it cannot check:
//   $ref (to "#/$defs/NAME" only), type, properties, required,
//   additionalProperties, items, maxItems, enum, const, anyOf, oneOf,
//   minimum, minLength, pattern (ECMAScript, unanchored);
//   title, description, $comment, $schema, $id, $defs are annotations.
#pragma once

#include <optional>
#include <string>

#include "base/value.h"

namespace ck::testing {

class SchemaSubset {
 public:
  explicit SchemaSubset(Map schema) : schema_(std::move(schema)) {}

  // Nothing when `value` matches the definition `#/$defs/<definition>`, else
  // where and why it does not.
  std::optional<std::string> check(const Value& value, const std::string& definition) const;

 private:
  std::optional<std::string> checkAgainst(const Value& schema, const Value& value,
                                          const std::string& where) const;
  std::optional<std::string> checkKeyword(const std::string& keyword, const Value& argument,
                                          const Map& schema, const Value& value,
                                          const std::string& where) const;
  const Value* definition(const std::string& name) const;

  Map schema_;
};

// JSON's own equality: numbers by value (1 equals 1.0), objects whatever
// their key order.
bool jsonEqual(const Value& a, const Value& b);

}  // namespace ck::testing
