// The bytes that end a run of plain text in a JSON string: a quote, a
// backslash or a control character. Readers and writers of long note texts
// skip the plain runs between them several bytes at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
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

#if defined(__SSE2__)
// A bit for each special byte of the sixteen at `p`, the first byte lowest.
inline unsigned jsonSpecialMask16(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  // Unsigned below 0x20, compared as signed once the top bit is flipped.
  __m128i flipped = _mm_xor_si128(bytes, _mm_set1_epi8(static_cast<char>(0x80)));
  __m128i control = _mm_cmplt_epi8(flipped, _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80)));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
#endif

// The first special byte at or after `from`, or text.size().
inline size_t nextJsonSpecialByte(std::string_view text, size_t from) {
  size_t i = from;
#if defined(__SSE2__)
  // Texts with a quote or a line break every few words are common: sixteen
  // bytes are checked at once and the first special one found exactly.
  for (; i + 16 <= text.size(); i += 16)
    if (unsigned mask = jsonSpecialMask16(text.data() + i)) return i + std::countr_zero(mask);
#else
  while (i + 8 <= text.size() && !hasJsonSpecialByte(text.data() + i)) i += 8;
#endif
  while (i < text.size() && !isJsonSpecialByte(text[i])) ++i;
  return i;
}

}  // namespace ck
