// How a value of a pushed item's `fields` becomes a record field.
#pragma once

#include <optional>

#include "base/value.h"
#include "cloud/record.h"

namespace ck {

// Strings stay strings; booleans and numbers equal to 0 or 1 become booleans;
// other numbers stay as they are (integer or double). Null, lists and maps
// convert to nothing, so their keys are left unset. Strings are moved out.
std::optional<cloud::FieldValue> recordFieldValue(Value&& value);

}  // namespace ck
