#include "base/json_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/hex_text.h"
#include "base/json_special_bytes.h"

namespace ck {
namespace {

// The four hex digits at `at`, or -1.
int32_t hex4(std::string_view body, size_t at) {
  if (at + 4 > body.size()) return -1;
  int32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    int d = hexDigitValue(body[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

char* appendUtf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Decodes the \u escape whose digits start at `at`, with the low half of a
// surrogate pair after it; moves `at` past what it used. False when invalid.
bool decodeUnicodeEscape(std::string_view body, size_t& at, char*& out) {
  int32_t unit = hex4(body, at);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
  at += 4;
  uint32_t cp = static_cast<uint32_t>(unit);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (at + 2 > body.size() || body[at] != '\\' || body[at + 1] != 'u') return false;
    int32_t low = hex4(body, at + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    at += 6;
    cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
  }
  out = appendUtf8(out, cp);
  return true;
}

// The byte a one-letter escape stands for, or 0 for a letter JSON does not know.
char simpleEscape(char letter) {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

}  // namespace

size_t jsonStringEnd(std::string_view text, size_t begin) {
  // An escape skips the byte it escapes; a control byte (which a parser
  // refuses) is passed over.
  size_t at = nextJsonSpecialByte(text, begin);
  for (; at < text.size() && text[at] != '"'; at = nextJsonSpecialByte(text, at))
    at += text[at] == '\\' ? 2 : 1;
  return std::min(at, text.size());
}

std::optional<JsonStringSpan> longestJsonString(std::string_view text) {
  std::optional<JsonStringSpan> longest;
  size_t i = 0;
  while ((i = text.find('"', i)) != std::string_view::npos) {
    JsonStringSpan span{i + 1, jsonStringEnd(text, i + 1)};
    if (span.end == text.size()) return std::nullopt;  // ends inside a string
    if (!longest || span.size() > longest->size()) longest = span;
    i = span.end + 1;
  }
  return longest;
}

std::optional<size_t> decodeJsonString(std::string_view body, char* out) {
  char* const start = out;
  const size_t size = body.size();
  size_t at = 0;
  for (;;) {
    // A run of plain text, moved at once. `out` never passes the input, so
    // this is safe in place.
    size_t special = nextJsonSpecialByte(body, at);
    if (special > at) {
      std::memmove(out, body.data() + at, special - at);
      out += special - at;
      at = special;
    }
    if (at == size) return static_cast<size_t>(out - start);
    if (body[at] != '\\' || at + 1 == size) return std::nullopt;  // a raw control byte
    char letter = body[at + 1];
    at += 2;
    if (letter == 'u') {
      if (!decodeUnicodeEscape(body, at, out)) return std::nullopt;
    } else if (char decoded = simpleEscape(letter)) {
      *out++ = decoded;
    } else {
      return std::nullopt;
    }
  }
}

}  // namespace ck
