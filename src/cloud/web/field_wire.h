// One record field value in the web services wire form,
// {"value": ..., "type": "TAG"}, both ways.
//
// Readings chosen where the service's reference leaves room:
// - Without a known type, a value goes out as its own kind says; a flag as
//   INT64 0 or 1 (the service has no boolean), and it comes back as an
//   int64_t, as the local store keeps it.
// - With a known type (fieldToWireAs), a number goes out as that type: a
//   whole number or a flag as DOUBLE, a whole double or a flag as INT64, a
//   whole number of milliseconds as TIMESTAMP; Base64 text as BYTES. What
//   the type cannot hold (a fractional number for INT64, text for DOUBLE) is
//   kWrongType.
// - TIMESTAMP: see wire_timestamp.h for rounding and exactness.
// - Reading takes a JSON number for INT64 and TIMESTAMP only when it is a
//   whole number in the signed 64-bit range (1e3 is 1000, 1.5 is refused);
//   DOUBLE takes any finite JSON number, so that 3 written for 3.0 reads back.
//   Numbers written as strings (`numbersAsStrings`) are refused: this side
//   never asks for them.
// - `type` may be missing on a request: a string reads as STRING (never
//   BYTES), a whole number as INT64, any other number as DOUBLE, true/false
//   as INT64 1/0, an array as an OtherField, an object as an asset or another
//   structured value that is not handled here.
// - The record interface holds no lists: a *_LIST (and UNKNOWN_LIST) whose
//   elements are well formed reads as OtherField{tag}; so do REFERENCE and
//   LOCATION when their value is an object. Their contents are not kept.
// - ASSETID, ASSET and their lists are not handled here: uploads and
//   downloads need the HTTP work that carries them.
// - A null `value` (how a request may clear a field) is refused: the caller
//   that knows about clearing looks for it first. Keys other than `value`
//   and `type` (such as `isEncrypted`) are ignored.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/json_write.h"
#include "base/value.h"
#include "cloud/record.h"

namespace ck::cloud::web {

// Why a field value did not cross the wire.
struct FieldWireError {
  enum class Kind {
    kMalformed,       // reading: the wire form is broken or unknown
    kUnwritable,      // writing: the value has no wire form
    kNotHandledHere,  // an asset, either way
    kWrongType,       // writing: the value cannot go out as the field's type
  };
  Kind kind;
  std::string reason;
  bool operator==(const FieldWireError&) const = default;
};

// A converted value or the reason there is none.
template <class T>
class WireResult {
 public:
  WireResult(T value) : v_(std::move(value)) {}
  WireResult(FieldWireError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const FieldWireError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, FieldWireError> v_;
};

// The wire form of `field`, `value` first, then `type`.
WireResult<Map> fieldToWire(const FieldValue& field);

// The wire form of `field` as the wire type `type` (a canonical name, see
// record_schema.h).
WireResult<Map> fieldToWireAs(const FieldValue& field, std::string_view type);

// The wire type a value goes out as when nothing else says, or would have
// come back as ("boolean" for a flag, an OtherField's description).
std::string valueTypeName(const FieldValue& field);

// Writes {"value": text, "type": "STRING"}, as fieldToWire builds it, without
// copying the text first.
void writeStringFieldToWire(JsonTextWriter& json, std::string_view text);

// {"value": value, "type": type}, the value moved in, not copied.
Map typedWireField(Value value, std::string type);

// The field value of `wire`, whatever JSON it holds.
WireResult<FieldValue> fieldFromWire(const Value& wire);

}  // namespace ck::cloud::web
