// The bytes that end a run of plain text in a JSON string: a quote, a
// backslash or a control character. Readers and writers of long note texts
// skip the plain runs between them eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ck {

inline bool isJsonSpecialByte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
}

// Whether any of the eight bytes at `p` is special.
inline bool hasJsonSpecialByte(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto hasZeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  uint64_t word;
  std::memcpy(&word, p, 8);
  uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
  return (control | hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\'))) != 0;
}

// The first special byte at or after `from`, or text.size().
inline size_t nextJsonSpecialByte(std::string_view text, size_t from) {
  size_t i = from;
  while (i + 8 <= text.size() && !hasJsonSpecialByte(text.data() + i)) i += 8;
  while (i < text.size() && !isJsonSpecialByte(text[i])) ++i;
  return i;
}

}  // namespace ck
