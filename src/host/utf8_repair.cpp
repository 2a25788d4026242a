#include "host/utf8_repair.h"

#include <simdjson.h>

namespace ck {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Number of bytes of the well-formed sequence starting at `i`, or 0 when it is
// ill-formed; `consumed` then says how many bytes form the maximal subpart.
size_t wellFormedLength(const std::string& s, size_t i, size_t& consumed) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  consumed = 1;
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    unsigned char c = byte(i + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    consumed = k + 1;
  }
  return length;
}

}  // namespace

void repairUtf8(std::string& text) {
  if (simdjson::validate_utf8(text.data(), text.size())) return;
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    size_t consumed;
    size_t length = wellFormedLength(text, i, consumed);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      out += kReplacement;
      i += consumed;
    }
  }
  text.swap(out);
}

}  // namespace ck
