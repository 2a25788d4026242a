/*
 * Walks a schema and a value side by side and returns the first mismatch as text, or nullopt when
 * the value fits. A check starts at a named definition; checkAgainst goes through the keywords of
 * one schema and checkKeyword judges each, calling checkAgainst again for nested schemas. The path
 * in `where` grows with each step into a property or item, so a failure reads like
 * "note.fields.title: ...". The only state is the schema held by the object, which checks do not
 * change.
 */
#include "protocol/schema_subset.h"

#include <cmath>
#include <regex>
#include <set>

#include "support/json_line.h"

namespace ck::testing {
namespace {

// These keys put no condition on a value. "$defs" is among them because definitions are applied
// only when a $ref or check() names them.
const std::set<std::string> kAnnotations = {"title",   "description", "$comment",
                                            "$schema", "$id",         "$defs"};

bool isInteger(const Value& v) {
  if (v.isInt()) return true;
  // A double without a fraction counts as an integer: 1.0 passes and 1.5 does not.
  if (v.isDouble()) return std::trunc(v.asDouble()) == v.asDouble();
  return v.isNumberText() && v.asNumberText().find_first_of(".eE") == std::string::npos;
}

// An unknown type name matches nothing, so a misspelt type in the schema makes values fail rather
// than pass.
bool hasType(const Value& v, const std::string& type) {
  if (type == "object") return v.isMap();
  if (type == "array") return v.isList();
  if (type == "string") return v.isString();
  if (type == "number") return v.isNumber();
  if (type == "integer") return isInteger(v);
  if (type == "boolean") return v.isBool();
  if (type == "null") return v.isNull();
  return false;
}

// Characters as JSON Schema counts them: code points.
size_t codePoints(const std::string& s) {
  size_t n = 0;
  // In UTF-8, bytes of the form 10xxxxxx continue a character, so the others are counted. "é€" has
  // five bytes and gives 2.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string show(const Value& v) {
  // The value is wrapped in a map to be written as JSON. The cut then drops five characters in
  // front and one behind: {"v":12} becomes 12.
  std::string t = text(Map{{"v", v}});
  return t.size() > 7 ? t.substr(5, t.size() - 6) : t;
}

}  // namespace

bool jsonEqual(const Value& a, const Value& b) {
  // Numbers are handled before anything else because operator== at the end need not treat 1 and
  // 1.0 as equal.
  if (a.isNumber() && b.isNumber()) return a.numberAsDouble() == b.numberAsDouble();
  if (a.isMap() && b.isMap()) {
    // With equal sizes, looking up the keys of one side in the other is enough. Without this test,
    // {"a":1} would equal {"a":1,"b":2}.
    if (a.asMap().size() != b.asMap().size()) return false;
    for (const auto& entry : a.asMap()) {
      const Value* other = b.asMap().find(entry.key);
      if (other == nullptr || !jsonEqual(entry.value, *other)) return false;
    }
    return true;
  }
  if (a.isList() && b.isList()) {
    if (a.asList().size() != b.asList().size()) return false;
    for (size_t i = 0; i < a.asList().size(); ++i)
      if (!jsonEqual(a.asList()[i], b.asList()[i])) return false;
    return true;
  }
  return a == b;
}

std::optional<std::string> SchemaSubset::check(const Value& value,
                                               const std::string& definitionName) const {
  const Value* schema = definition(definitionName);
  // An unknown name is reported as a failure, so a typing error in a test cannot look like a valid
  // message.
  if (schema == nullptr) return "the schema has no definition " + definitionName;
  return checkAgainst(*schema, value, definitionName);
}

// The result points into schema_ and is valid only as long as this object. It is null when "$defs"
// is absent, is not an object or lacks the name.
const Value* SchemaSubset::definition(const std::string& name) const {
  const Value* defs = schema_.find("$defs");
  return defs != nullptr && defs->isMap() ? defs->asMap().find(name) : nullptr;
}

std::optional<std::string> SchemaSubset::checkAgainst(const Value& schema, const Value& value,
                                                      const std::string& where) const {
  // A schema may be a plain boolean: true accepts every value and false accepts none.
  // "properties", "items" and the other nested schemas can use this form too.
  if (schema.isBool()) {
    if (schema.asBool()) return std::nullopt;
    return where + ": no value is allowed here";
  }
  if (!schema.isMap()) return where + ": the schema here is not an object";
  for (const auto& entry : schema.asMap()) {
    if (kAnnotations.count(entry.key)) continue;
    // All keywords must hold, including those beside a $ref. The whole schema goes along because
    // additionalProperties has to look at its neighbour "properties".
    if (auto failure = checkKeyword(entry.key, entry.value, schema.asMap(), value, where))
      return failure;
  }
  return std::nullopt;
}

std::optional<std::string> SchemaSubset::checkKeyword(const std::string& keyword,
                                                      const Value& argument, const Map& schema,
                                                      const Value& value,
                                                      const std::string& where) const {
  if (keyword == "$ref") {
    const std::string prefix = "#/$defs/";
    const std::string& ref = argument.asString();
    const Value* target =
        ref.rfind(prefix, 0) == 0 ? definition(ref.substr(prefix.size())) : nullptr;
    if (target == nullptr) return where + ": unresolved $ref " + ref;
    // The same value is checked again under the target. A definition may refer to itself through
    // properties or items, since each of those steps moves to a smaller value.
    return checkAgainst(*target, value, where);
  }
  if (keyword == "type") {
    if (argument.isString()) {
      if (hasType(value, argument.asString())) return std::nullopt;
    } else {
      for (const Value& type : argument.asList())
        if (hasType(value, type.asString())) return std::nullopt;
    }
    return where + ": " + show(value) + " is not of type " + show(argument);
  }
  if (keyword == "properties") {
    // Keywords for one kind of value pass any other kind, here and below. Only "type", "enum" or
    // "const" turns away a string where an object is wanted.
    if (!value.isMap()) return std::nullopt;
    // Keys absent from the value are skipped here; "required" reports them.
    for (const auto& property : argument.asMap())
      if (const Value* v = value.asMap().find(property.key))
        if (auto failure = checkAgainst(property.value, *v, where + "." + property.key))
          return failure;
    return std::nullopt;
  }
  if (keyword == "required") {
    if (!value.isMap()) return std::nullopt;
    for (const Value& key : argument.asList())
      if (!value.asMap().contains(key.asString()))
        return where + ": required key " + key.asString() + " is missing";
    return std::nullopt;
  }
  if (keyword == "additionalProperties") {
    if (!value.isMap()) return std::nullopt;
    const Value* properties = schema.find("properties");
    for (const auto& entry : value.asMap()) {
      // Only "properties" in this same schema exempts a key. Keys named behind a $ref or inside an
      // anyOf option still count as additional.
      if (properties != nullptr && properties->asMap().contains(entry.key)) continue;
      if (argument.isBool() && !argument.asBool())
        return where + ": key " + entry.key + " is not allowed";
      if (auto failure = checkAgainst(argument, entry.value, where + "." + entry.key))
        return failure;
    }
    return std::nullopt;
  }
  if (keyword == "items") {
    if (!value.isList()) return std::nullopt;
    for (size_t i = 0; i < value.asList().size(); ++i)
      if (auto failure =
              checkAgainst(argument, value.asList()[i], where + "[" + std::to_string(i) + "]"))
        return failure;
    return std::nullopt;
  }
  if (keyword == "maxItems") {
    if (!value.isList() || static_cast<int64_t>(value.asList().size()) <= argument.asInt())
      return std::nullopt;
    return where + ": more than " + show(argument) + " items";
  }
  if (keyword == "enum" || keyword == "const") {
    // Wrapping const in a list lets both keywords share the loop. The conditional yields a
    // temporary List, which the const reference keeps alive to the end of the block.
    const List& allowed = keyword == "enum" ? argument.asList() : List{argument};
    for (const Value& candidate : allowed)
      if (jsonEqual(candidate, value)) return std::nullopt;
    return where + ": " + show(value) + " is not " + show(argument);
  }
  if (keyword == "anyOf" || keyword == "oneOf") {
    size_t matches = 0;
    std::string failures;
    // Every option is tried even after a match, because oneOf needs the count. The value 1 against
    // the types integer and number matches twice: anyOf accepts it, oneOf does not.
    for (const Value& option : argument.asList()) {
      if (auto failure = checkAgainst(option, value, where)) {
        failures += "\n  " + *failure;
      } else {
        ++matches;
      }
    }
    if (matches == 0) return where + ": matches none of " + keyword + ":" + failures;
    if (keyword == "oneOf" && matches > 1) return where + ": matches more than one of oneOf";
    return std::nullopt;
  }
  if (keyword == "minimum") {
    if (!value.isNumber() || value.numberAsDouble() >= argument.numberAsDouble())
      return std::nullopt;
    return where + ": " + show(value) + " is below " + show(argument);
  }
  if (keyword == "minLength") {
    // The length is in code points, not bytes, so "é" has length 1 and fails a minLength of 2.
    if (!value.isString() || static_cast<int64_t>(codePoints(value.asString())) >= argument.asInt())
      return std::nullopt;
    return where + ": shorter than " + show(argument);
  }
  if (keyword == "pattern") {
    if (!value.isString() || std::regex_search(value.asString(), std::regex(argument.asString())))
      return std::nullopt;
    return where + ": " + show(value) + " does not match " + argument.asString();
  }
  // This is reached only when a value gets as far as the schema with the keyword; under a property
  // that the message lacks, it goes unnoticed. Inside anyOf or oneOf it merely makes that option
  // fail.
  return where + ": keyword " + keyword + " is outside the subset this checker knows";
}

}  // namespace ck::testing
