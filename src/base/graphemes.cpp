#include "base/graphemes.h"

#include <utf8proc.h>

namespace ck {

std::string firstGraphemes(std::string_view text, size_t count) {
  auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  size_t clusters = 0;
  utf8proc_ssize_t at = 0;
  while (at < size) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &cp);
    if (length <= 0) {  // not UTF-8: count the byte on its own
      cp = -1;
      length = 1;
    }
    bool startsCluster;
    if (previous < 0 || cp < 0) {
      // A stray byte ends the text before it: the next character starts afresh,
      // without the break state (regional-indicator pairing) of what came before.
      startsCluster = true;
      state = 0;
    } else {
      startsCluster = utf8proc_grapheme_break_stateful(previous, cp, &state);
    }
    if (startsCluster && ++clusters > count)
      return std::string(text.substr(0, static_cast<size_t>(at)));
    previous = cp;
    at += length;
  }
  return std::string(text);
}

}  // namespace ck
