/*
 * Turns field values into wire dictionaries of "value" and "type", and reads such dictionaries
 * back. On the way out, fieldToWire lets the value's own kind choose the type, while fieldToWireAs
 * is given the type and converts or refuses the value. On the way in, fieldFromWire checks the
 * dictionary's shape, then picks a reader by the type's name or, without one, by the JSON kind.
 * Lists and structures are only checked and survive as an OtherField holding their type's name.
 * Failures come back as a FieldWireError, whose kind sets assets, which are not converted here,
 * apart from bad values.
 */
#include "cloud/web/field_wire.h"

#include <cmath>
#include <string_view>
#include <type_traits>

#include "base/base64.h"
#include "cloud/web/wire_timestamp.h"

namespace ck::cloud::web {
namespace {

using Kind = FieldWireError::Kind;
using Read = WireResult<FieldValue>;

constexpr std::string_view kStringTag = "STRING";

// Callers pass a tag they have already recognised, which keeps unknown tag text out of the reason.
FieldWireError malformed(std::string_view tag, std::string_view what) {
  return {Kind::kMalformed, std::string(tag) + " value " + std::string(what)};
}

}  // namespace

Map typedWireField(Value value, std::string type) {
  // Built entry by entry: a braced list would copy the value once more.
  Map field;
  field.appendUnique("value", std::move(value));
  field.appendUnique("type", std::move(type));
  return field;
}

WireResult<Map> fieldToWire(const FieldValue& field) {
  return std::visit(
      [](const auto& v) -> WireResult<Map> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return typedWireField(Value(v), std::string(kStringTag));
        } else if constexpr (std::is_same_v<T, bool>) {
          // A flag has no wire type of its own: true goes out as INT64 1 and reads back as a
          // number.
          return typedWireField(Value(int64_t{v ? 1 : 0}), "INT64");
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return typedWireField(Value(v), "INT64");
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no number for infinity or NaN.
          if (!std::isfinite(v)) return FieldWireError{Kind::kUnwritable, "DOUBLE is not finite"};
          return typedWireField(Value(v), "DOUBLE");
        } else if constexpr (std::is_same_v<T, Date>) {
          std::optional<int64_t> milliseconds = wireMilliseconds(v);
          if (!milliseconds)
            return FieldWireError{Kind::kUnwritable,
                                  "TIMESTAMP is not finite or beyond 64-bit milliseconds"};
          return typedWireField(Value(*milliseconds), "TIMESTAMP");
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return typedWireField(Value(base64Encode(v.data)), "BYTES");
        } else if constexpr (std::is_same_v<T, OtherField>) {
          return FieldWireError{Kind::kUnwritable, "a field kind the helper does not copy"};
        } else {
          // A new alternative of FieldValue stops the build here instead of being taken for an
          // asset.
          static_assert(std::is_same_v<T, AssetUpload> || std::is_same_v<T, AssetDownload>);
          return FieldWireError{Kind::kNotHandledHere, "assets travel with uploads, not here"};
        }
      },
      field);
}

// Not every answer is a wire type: a flag gives "boolean", and an OtherField gives its
// description, which may be "untyped list". A caller that needs a wire type has to check the name
// first, as FieldTypes::learn does.
std::string valueTypeName(const FieldValue& field) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return std::string(kStringTag);
        if constexpr (std::is_same_v<T, bool>) return "boolean";
        if constexpr (std::is_same_v<T, int64_t>) return "INT64";
        if constexpr (std::is_same_v<T, double>) return "DOUBLE";
        if constexpr (std::is_same_v<T, Date>) return "TIMESTAMP";
        if constexpr (std::is_same_v<T, Bytes>) return "BYTES";
        if constexpr (std::is_same_v<T, OtherField>) return v.description;
        if constexpr (std::is_same_v<T, AssetUpload> || std::is_same_v<T, AssetDownload>)
          return "ASSETID";
      },
      field);
}

namespace {

// Words the reason as a clause about the field: a string bound for INT64 gives "it is INT64 and
// the value is STRING". `why` takes the place of the value's type name where that name alone would
// not explain the refusal.
FieldWireError wrongType(const FieldValue& field, std::string_view type,
                         std::string_view why = {}) {
  std::string reason = "it is " + std::string(type) + " and the value is ";
  reason += why.empty() ? valueTypeName(field) : std::string(why);
  return {Kind::kWrongType, std::move(reason)};
}

// A whole number in the signed 64-bit range held by a number or a flag.
std::optional<int64_t> wholeValue(const FieldValue& field) {
  if (const auto* n = std::get_if<int64_t>(&field)) return *n;
  if (const auto* flag = std::get_if<bool>(&field)) return *flag ? 1 : 0;
  // The upper bound is exclusive because int64_t ends at 2^63 - 1, while -2^63 still fits; casting
  // a double from outside that range is undefined. So 3.0 gives 3, and 3.5 or 2^63 gives nothing.
  if (const auto* d = std::get_if<double>(&field))
    if (std::isfinite(*d) && *d == std::trunc(*d) && *d >= -0x1p63 && *d < 0x1p63)
      return static_cast<int64_t>(*d);
  return std::nullopt;
}

// Converts without rounding: true goes out as 1 and 3.0 as 3, while 3.5 is refused with a reason
// of its own, since "the value is DOUBLE" would not tell why 3.0 passes.
WireResult<Map> asInt64(const FieldValue& field) {
  if (std::optional<int64_t> n = wholeValue(field)) return typedWireField(Value(*n), "INT64");
  if (std::holds_alternative<double>(field))
    return wrongType(field, "INT64", "a DOUBLE that is not a whole 64-bit number");
  return wrongType(field, "INT64");
}

// Lets a field keep its DOUBLE type when the host sends a whole number or a flag: the integer 7
// goes out as 7.0, true as 1.0.
WireResult<Map> asDouble(const FieldValue& field) {
  double d = 0;
  if (const auto* n = std::get_if<int64_t>(&field))
    d = static_cast<double>(*n);
  else if (const auto* flag = std::get_if<bool>(&field))
    d = *flag ? 1 : 0;
  else if (const auto* value = std::get_if<double>(&field))
    d = *value;
  else
    return wrongType(field, "DOUBLE");
  if (!std::isfinite(d)) return FieldWireError{Kind::kUnwritable, "DOUBLE is not finite"};
  return typedWireField(Value(d), "DOUBLE");
}

WireResult<Map> asTimestamp(const FieldValue& field) {
  if (std::holds_alternative<Date>(field)) return fieldToWire(field);
  // Has to come before wholeValue, which would turn true into a time of one millisecond.
  if (std::holds_alternative<bool>(field)) return wrongType(field, "TIMESTAMP");
  // A bare number is taken as milliseconds already, the unit a Date is converted to: 1500 goes out
  // as 1500.
  if (std::optional<int64_t> n = wholeValue(field)) return typedWireField(Value(*n), "TIMESTAMP");
  if (std::holds_alternative<double>(field))
    return wrongType(field, "TIMESTAMP", "a DOUBLE that is not a whole number of milliseconds");
  return wrongType(field, "TIMESTAMP");
}

WireResult<Map> asBytes(const FieldValue& field) {
  if (std::holds_alternative<Bytes>(field)) return fieldToWire(field);
  // A pull hands bytes to the host as Base64 text; pushed back, they are bytes again.
  if (const auto* text = std::get_if<std::string>(&field)) {
    // Decoding proves the text is Base64; encoding the bytes anew sends base64Encode's own
    // spelling rather than the host's.
    if (std::optional<std::string> bytes = base64Decode(*text))
      return typedWireField(Value(base64Encode(*bytes)), "BYTES");
    return wrongType(field, "BYTES", "a STRING that is not Base64");
  }
  return wrongType(field, "BYTES");
}

}  // namespace

WireResult<Map> fieldToWireAs(const FieldValue& field, std::string_view type) {
  // An asset under ASSETID gets kNotHandledHere from fieldToWire, any other type kWrongType, so a
  // caller can tell an asset left to the uploads from a real mismatch.
  if (std::holds_alternative<AssetUpload>(field) || std::holds_alternative<AssetDownload>(field)) {
    if (type == "ASSETID") return fieldToWire(field);  // handled with the uploads
    return wrongType(field, type);
  }
  if (type == kStringTag) {
    // Nothing is turned into text: the integer 5 for a STRING field is refused.
    if (std::holds_alternative<std::string>(field)) return fieldToWire(field);
    return wrongType(field, type);
  }
  if (type == "INT64") return asInt64(field);
  if (type == "DOUBLE") return asDouble(field);
  if (type == "TIMESTAMP") return asTimestamp(field);
  if (type == "BYTES") return asBytes(field);
  // REFERENCE, LOCATION, lists: nothing the host sends has their shape.
  return wrongType(field, type);
}

// Writes the dictionary fieldToWire would give for the same string, straight into the output with
// no Map or Value in between. Keys, their order and the type have to stay in step with
// typedWireField.
void writeStringFieldToWire(JsonTextWriter& json, std::string_view text) {
  json.openObject();
  json.key("value");
  json.string(text);
  json.key("type");
  json.string(kStringTag);
  json.closeObject();
}

namespace {

// ---- Reading one element of a kind ----

// A JSON number that is a whole number in the signed 64-bit range.
WireResult<int64_t> wholeNumber(const Value& v, std::string_view tag) {
  if (!v.isNumber()) return malformed(tag, "is not a number");
  // Integers return before the double path, so those beyond 2^53 keep every digit.
  if (v.isInt()) return v.asInt();
  if (v.isNumberText()) return malformed(tag, "is beyond the signed 64-bit range");
  double d = v.asDouble();
  // A double holding 1000.0 reads as 1000; one holding 0.5 is refused, not rounded.
  if (d != std::trunc(d)) return malformed(tag, "is not a whole number");
  if (d < -0x1p63 || d >= 0x1p63) return malformed(tag, "is beyond the signed 64-bit range");
  return static_cast<int64_t>(d);
}

Read readString(const Value& v, std::string_view tag) {
  if (!v.isString()) return malformed(tag, "is not a string");
  return FieldValue(v.asString());
}

Read readInt64(const Value& v, std::string_view tag) {
  WireResult<int64_t> n = wholeNumber(v, tag);
  if (!n.ok()) return n.error();
  return FieldValue(n.value());
}

// A DOUBLE may arrive as a whole JSON number: 3 reads as 3.0. Number text, which wholeNumber
// refuses, is converted here too, and a result that is not finite becomes an error instead of an
// infinity handed on.
Read readDouble(const Value& v, std::string_view tag) {
  if (!v.isNumber()) return malformed(tag, "is not a number");
  double d = v.numberAsDouble();
  if (!std::isfinite(d)) return malformed(tag, "is beyond the double range");
  return FieldValue(d);
}

Read readTimestamp(const Value& v, std::string_view tag) {
  WireResult<int64_t> n = wholeNumber(v, tag);
  if (!n.ok()) return n.error();
  return FieldValue(dateFromWireMilliseconds(n.value()));
}

Read readBytes(const Value& v, std::string_view tag) {
  if (!v.isString()) return malformed(tag, "is not a string");
  std::optional<std::string> bytes = base64Decode(v.asString());
  if (!bytes) return malformed(tag, "is not standard Base64");
  return FieldValue(Bytes{std::move(*bytes)});
}

// A structured kind the helper never copies: checked for shape, kept as a name.
Read readStructure(const Value& v, std::string_view tag) {
  if (!v.isMap()) return malformed(tag, "is not an object");
  return FieldValue(OtherField{std::string(tag)});
}

// Pairs a type's name with its reader. The name is passed along because the readers share helpers
// and put it into their reasons, and readStructure keeps it as the value.
struct ElementKind {
  std::string_view tag;
  Read (*read)(const Value&, std::string_view tag);
};

// One row makes both the single type and its "_LIST" form readable, since readTagged strips the
// suffix before looking here. Asset tags have no row: they are turned away before the lookup.
constexpr ElementKind kElementKinds[] = {
    {kStringTag, readString},     {"INT64", readInt64}, {"DOUBLE", readDouble},
    {"TIMESTAMP", readTimestamp}, {"BYTES", readBytes}, {"REFERENCE", readStructure},
    {"LOCATION", readStructure},
};

const ElementKind* findElementKind(std::string_view tag) {
  for (const ElementKind& kind : kElementKinds)
    if (kind.tag == tag) return &kind;
  return nullptr;
}

bool isAssetTag(std::string_view tag) { return tag == "ASSETID" || tag == "ASSET"; }

// ---- Reading a whole field ----

Read readList(const ElementKind& kind, std::string_view listTag, const Value& v) {
  if (!v.isList()) return malformed(listTag, "is not an array");
  const List& elements = v.asList();
  // Elements are read only to check them and then dropped. For INT64_LIST, [1, "a"] fails with
  // "INT64_LIST element 1: INT64 value is not a number"; an empty array passes.
  for (size_t i = 0; i < elements.size(); ++i) {
    Read element = kind.read(elements[i], kind.tag);
    if (!element.ok())
      return FieldWireError{
          Kind::kMalformed,
          std::string(listTag) + " element " + std::to_string(i) + ": " + element.error().reason};
  }
  return FieldValue(OtherField{std::string(listTag)});
}

Read readTagged(std::string_view tag, const Value& v) {
  constexpr std::string_view kListSuffix = "_LIST";
  // "INT64_LIST" gives the element tag "INT64". A bare "_LIST" is not longer than the suffix, so
  // it counts as no list and ends as an unknown type.
  bool isList = tag.size() > kListSuffix.size() && tag.ends_with(kListSuffix);
  std::string_view elementTag = isList ? tag.substr(0, tag.size() - kListSuffix.size()) : tag;
  if (isAssetTag(elementTag))
    return FieldWireError{Kind::kNotHandledHere, std::string(tag) + " travels with assets"};
  // Needs its own case ahead of the lookup, as "UNKNOWN" has no row; its elements go unchecked.
  if (tag == "UNKNOWN_LIST") {
    if (!v.isList()) return malformed(tag, "is not an array");
    return FieldValue(OtherField{std::string(tag)});
  }
  const ElementKind* kind = findElementKind(elementTag);
  // The tag is not echoed: it may be any text, and reasons end up in replies.
  if (kind == nullptr) return FieldWireError{Kind::kMalformed, "unknown field type"};
  return isList ? readList(*kind, tag, v) : kind->read(v, tag);
}

// A request may leave `type` out: the JSON kind says it.
Read readUntagged(const Value& v) {
  if (v.isString()) return readString(v, kStringTag);
  if (v.isBool()) return FieldValue(int64_t{v.asBool() ? 1 : 0});
  // Must come before the isNumber test, which integers pass as well: 5 stays an integer and 5.5
  // becomes a double. A whole number beyond 64 bits also reads as a double here, though tagged
  // INT64 it would be refused.
  if (v.isInt()) return FieldValue(v.asInt());
  if (v.isNumber()) return readDouble(v, "DOUBLE");
  if (v.isList()) return FieldValue(OtherField{"untyped list"});
  if (v.isMap())
    return FieldWireError{Kind::kNotHandledHere,
                          "an untyped object (asset, reference or location) is not read here"};
  return FieldWireError{Kind::kMalformed, "field value is not JSON"};
}

}  // namespace

WireResult<FieldValue> fieldFromWire(const Value& wire) {
  if (!wire.isMap()) return FieldWireError{Kind::kMalformed, "field is not an object"};
  const Map& field = wire.asMap();
  const Value* value = field.find("value");
  if (value == nullptr) return FieldWireError{Kind::kMalformed, "field has no value"};
  if (value->isNull()) return FieldWireError{Kind::kMalformed, "field value is null"};
  const Value* type = field.find("type");
  // A null type counts as left out, unlike a null value, which was refused above.
  if (type == nullptr || type->isNull()) return readUntagged(*value);
  if (!type->isString()) return FieldWireError{Kind::kMalformed, "field type is not a string"};
  return readTagged(type->asString(), *value);
}

}  // namespace ck::cloud::web
