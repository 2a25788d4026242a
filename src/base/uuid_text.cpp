/*
 * Makes names with libuuid and checks names against the same upper-case layout.
 */
#include "base/uuid_text.h"

#include <uuid/uuid.h>

namespace ck {

std::string newUUIDString() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // One byte more than the text, for the terminating zero uuid_unparse_upper writes.
  char text[kUUIDTextLength + 1];
  uuid_unparse_upper(uuid, text);
  return text;
}

bool isUUIDText(std::string_view text) {
  if (text.size() != kUUIDTextLength) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    // Lower-case digits fail, as does a hyphen at any other index.
    if (hyphen ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace ck
