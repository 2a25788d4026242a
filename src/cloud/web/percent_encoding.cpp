/*
 * Escapes text byte by byte for use in a URL: "+" (0x2B) becomes "%2B", and a multi-byte UTF-8
 * character becomes one escape per byte.
 */
#include "cloud/web/percent_encoding.h"

#include <cctype>

namespace ck::cloud::web {

std::string percentEncoded(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

}  // namespace ck::cloud::web
