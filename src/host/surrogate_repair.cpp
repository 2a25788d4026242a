#include "host/surrogate_repair.h"

#include <cstring>
#include <optional>

#include "base/hex_text.h"

namespace ck {
namespace {

constexpr size_t kEscapeLength = 6;  // \uXXXX

// The code unit of the \uXXXX escape at `at`, or nothing when there is none.
std::optional<unsigned> escapeAt(const std::string& s, size_t at) {
  if (at + kEscapeLength > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (size_t k = at + 2; k < at + kEscapeLength; ++k) {
    int digit = hexDigitValue(s[k]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool isHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void repairLoneSurrogateEscapes(std::string& json) {
  // A backslash stands only inside strings, and each escape is read from its
  // backslash on, so "\\u..." (an escaped backslash) is never taken for one.
  size_t i = 0;
  while (true) {
    const void* found = std::memchr(json.data() + i, '\\', json.size() - i);
    if (found == nullptr) return;
    i = static_cast<size_t>(static_cast<const char*>(found) - json.data());
    std::optional<unsigned> unit = escapeAt(json, i);
    if (!unit) {
      i += 2;  // a two-character escape, or a broken one the parser refuses
      if (i >= json.size()) return;
      continue;
    }
    if (isHigh(*unit)) {
      std::optional<unsigned> next = escapeAt(json, i + kEscapeLength);
      if (next && isLow(*next)) {
        i += 2 * kEscapeLength;
        continue;
      }
    }
    if (isHigh(*unit) || isLow(*unit)) json.replace(i, kEscapeLength, "\\uFFFD");
    i += kEscapeLength;
  }
}

}  // namespace ck
