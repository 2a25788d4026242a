// Numbers of a request line that the parser cannot hold without change.
#pragma once

#include <string_view>

namespace ck {

// Whether `text` is exactly one number in JSON's grammar.
bool isJsonNumber(std::string_view text);

// Whether a JSON number is written without a fraction or an exponent.
bool isWholeNumber(std::string_view number);

// Whether the parser refuses `number` for its size: a whole number outside
// both 64-bit ranges, or any number beyond the double range.
bool isWideNumber(std::string_view number);

}  // namespace ck
