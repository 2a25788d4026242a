#include "base/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace ck {
namespace {

// EVP takes int lengths: longer input goes in whole groups of three bytes.
constexpr size_t kEncodeChunk = size_t{3} << 24;

size_t encodedLength(size_t bytes) { return (bytes + 2) / 3 * 4; }

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out(encodedLength(bytes.size()) + 1, '\0');  // EVP writes a closing NUL
  size_t written = 0;
  for (size_t start = 0; start < bytes.size(); start += kEncodeChunk) {
    size_t n = std::min(kEncodeChunk, bytes.size() - start);
    written += static_cast<size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written),
        reinterpret_cast<const unsigned char*>(bytes.data() + start), static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts each "=" as a zero byte, and it also lets through
  // whitespace at the ends and "=" anywhere: the output is cut by the padding,
  // and re-encoding must give the text back exactly.
  size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  out.resize(static_cast<size_t>(n) - padding);
  if (base64Encode(out) != text) return std::nullopt;
  return out;
}

}  // namespace ck
