#include "base/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace ck {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves `i` past a run of digits; false when there is none.
bool skipDigits(std::string_view text, size_t& i) {
  size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i > start;
}

bool isWholeNumber(std::string_view number) {
  return number.find_first_of(".eE") == std::string_view::npos;
}

template <class T>
bool fits(std::string_view number) {
  T value;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() && end == number.data() + number.size();
}

// Characters a number token may hold; the grammar check comes after.
bool isNumberByte(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The index just past the string that starts with the quote at `i`.
size_t skipString(std::string_view line, size_t i) {
  for (++i; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      return i + 1;
    }
  }
  return line.size();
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

bool isWideNumber(std::string_view number) {
  if (!isJsonNumber(number)) return false;
  if (isWholeNumber(number) && (fits<int64_t>(number) || fits<uint64_t>(number))) return false;
  // Whole numbers beyond 64 bits are wide even where a double could hold
  // them: the parser does not hand them over as doubles.
  if (isWholeNumber(number)) return true;
  return std::isinf(std::strtod(std::string(number).c_str(), nullptr));
}

QuotedNumbers quoteWideNumbers(std::string_view line, std::string_view marker) {
  QuotedNumbers out;
  out.line.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    size_t end = i + 1;
    if (c == '"') {
      end = skipString(line, i);
    } else if (c == '-' || isDigit(c)) {
      while (end < line.size() && isNumberByte(line[end])) ++end;
      std::string_view token = line.substr(i, end - i);
      if (isWideNumber(token)) {
        out.line.append("\"").append(marker).append(std::to_string(out.numbers.size()));
        out.line.append("\"");
        out.numbers.emplace_back(token);
        i = end;
        continue;
      }
    }
    out.line.append(line.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace ck
