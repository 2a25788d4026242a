// Points in time as the web services wire carries them: whole milliseconds
// since 1970-01-01T00:00:00Z.
#pragma once

#include <cstdint>
#include <optional>

#include "base/value.h"

namespace ck::cloud::web {

// `date` rounded to the nearest millisecond, halves away from zero; nothing
// when it is not finite or falls outside the signed 64-bit range.
std::optional<int64_t> wireMilliseconds(Date date);

// The date of `milliseconds`. Going back through wireMilliseconds gives the
// same number for every |milliseconds| < 2^51 (about 71,000 years either side
// of 1970); beyond that the date is only the nearest double.
Date dateFromWireMilliseconds(int64_t milliseconds);

}  // namespace ck::cloud::web
