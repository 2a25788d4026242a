#include "base/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ck {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `i` past a run of digits; false when there is none.
bool skipDigits(std::string_view text, size_t& i) {
  size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i > start;
}

template <class T>
bool fits(std::string_view number) {
  T value;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() && end == number.data() + number.size();
}

}  // namespace

bool isJsonNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!skipDigits(text, i)) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!skipDigits(text, i)) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!skipDigits(text, i)) return false;
  }
  return i == text.size();
}

bool isWholeNumber(std::string_view number) {
  return number.find_first_of(".eE") == std::string_view::npos;
}

bool isWideNumber(std::string_view number) {
  if (!isJsonNumber(number)) return false;
  if (isWholeNumber(number) && (fits<int64_t>(number) || fits<uint64_t>(number))) return false;
  // Whole numbers beyond 64 bits are wide even where a double could hold
  // them: the parser does not hand them over as doubles.
  if (isWholeNumber(number)) return true;
  return std::isinf(std::strtod(std::string(number).c_str(), nullptr));
}

}  // namespace ck
