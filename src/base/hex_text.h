// Bytes as lower-case hexadecimal text, the form digests, signatures and
// random names take where they travel as text; and hexadecimal digits read
// back, as escapes, percent-encodings and chunk sizes carry them.
#pragma once

#include <string>
#include <string_view>

namespace ck {

// Two lower-case hexadecimal digits per byte, in order.
std::string lowerHex(std::string_view bytes);

// The value of one hexadecimal digit of either case; -1 for any other byte.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ck
