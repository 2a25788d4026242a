#include "push/field_value.h"

#include <cmath>

namespace ck {

std::optional<cloud::FieldValue> recordFieldValue(Value&& value) {
  if (value.isString()) return cloud::FieldValue(std::move(value.asString()));
  if (value.isBool()) return cloud::FieldValue(value.asBool());
  // The host has no separate boolean type in some of its stores: 0 and 1 mean false and true.
  if (value.isZeroOrOneNumber()) return cloud::FieldValue(value.numberAsDouble() == 1.0);
  if (value.isInt()) return cloud::FieldValue(value.asInt());
  // Record fields hold signed integers: a larger one travels as a double, and
  // one beyond the double range cannot travel at all.
  if (value.isNumber() && std::isfinite(value.numberAsDouble()))
    return cloud::FieldValue(value.numberAsDouble());
  return std::nullopt;
}

}  // namespace ck
