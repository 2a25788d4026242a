#include "server/json_shape.h"

#include <cstring>

namespace ck::server {

JsonShapeFault jsonShapeFault(std::string_view text, const JsonShapeLimits& limits) {
  size_t depth = 0;
  size_t items = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    switch (*p++) {
      case '"':
        // To the closing quote, stepping over escaped characters.
        for (;;) {
          const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
          if (!quote) return JsonShapeFault::kNone;  // unterminated: the parser says so
          size_t backslashes = 0;
          for (const char* q = quote; q > p && q[-1] == '\\'; --q) ++backslashes;
          p = quote + 1;
          if (backslashes % 2 == 0) break;
        }
        break;
      case '[':
      case '{':
        if (++depth > limits.maxDepth) return JsonShapeFault::kTooDeep;
        [[fallthrough]];
      case ',':
        if (++items > limits.maxItems) return JsonShapeFault::kTooManyItems;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return JsonShapeFault::kNone;
}

}  // namespace ck::server
