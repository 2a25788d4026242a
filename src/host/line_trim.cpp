/*
 * Finds the first and last bytes to keep by decoding one code point at a time from each end, then
 * cuts the string in place. Bytes that do not decode stop the scan and stay.
 */
#include "host/line_trim.h"

#include <utf8proc.h>

namespace ck {
namespace {

bool isTrimmed(utf8proc_int32_t cp) {
  return cp == '\t' || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

// Code point starting at `i` and its length in bytes.
utf8proc_int32_t decodeAt(const std::string& s, size_t i, utf8proc_ssize_t& length) {
  utf8proc_int32_t cp = -1;
  length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  return length > 0 ? cp : -1;
}

}  // namespace

void trimSpaceSeparatorsAndTabs(std::string& line) {
  size_t begin = 0;
  while (begin < line.size()) {
    utf8proc_ssize_t length;
    utf8proc_int32_t cp = decodeAt(line, begin, length);
    if (cp < 0 || !isTrimmed(cp)) break;
    begin += static_cast<size_t>(length);
  }
  size_t end = line.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte: for a trailing U+3000 (E3 80 80),
    // `start` moves back two more bytes and all three go together.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    utf8proc_ssize_t length;
    utf8proc_int32_t cp = decodeAt(line, start, length);
    if (cp < 0 || !isTrimmed(cp)) break;
    end = start;
  }
  // The tail goes first, while `end` still counts from the original front.
  if (end < line.size()) line.erase(end);
  if (begin > 0) line.erase(0, begin);
}

}  // namespace ck
