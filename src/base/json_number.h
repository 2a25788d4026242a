// Numbers of a request line that the parser cannot hold without change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ck {

// Whether `text` is exactly one number in JSON's grammar.
bool isJsonNumber(std::string_view text);

// Whether the parser refuses `number` for its size: a whole number outside
// both 64-bit ranges, or any number beyond the double range.
bool isWideNumber(std::string_view number);

// A line with its wide numbers set aside: each stands in `line` as a JSON
// string of the marker followed by its index in `numbers`.
struct QuotedNumbers {
  std::string line;
  std::vector<std::string> numbers;
};
QuotedNumbers quoteWideNumbers(std::string_view line, std::string_view marker);

}  // namespace ck
