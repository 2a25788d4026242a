#include "push/field_value.h"

namespace ck {

std::optional<cloud::FieldValue> recordFieldValue(Value&& value) {
  if (value.isString()) return cloud::FieldValue(std::move(value.asString()));
  if (value.isBool()) return cloud::FieldValue(value.asBool());
  // The host has no separate boolean type in some of its stores: 0 and 1 mean false and true.
  if (value.isZeroOrOneNumber()) return cloud::FieldValue(value.numberAsDouble() == 1.0);
  if (value.isInt()) return cloud::FieldValue(value.asInt());
  if (value.isDouble()) return cloud::FieldValue(value.asDouble());
  return std::nullopt;
}

}  // namespace ck
