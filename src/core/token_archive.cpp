/*
 * Writes a change token as an archive with one entry and reads it back. The decoder takes more
 * than the encoder produces: entries under other keys are stepped over, but each must be complete.
 */
#include "core/token_archive.h"

#include <cstdint>

#include "base/byte_codec.h"

namespace ck {
namespace {

constexpr std::string_view kMagic = "CKTOKEN";
constexpr char kVersion = 1;
constexpr std::string_view kTokenKey = "token";

}  // namespace

std::string encodeTokenArchive(const cloud::ServerChangeToken& token) {
  ByteWriter out;
  out.raw(kMagic);
  out.u8(kVersion);
  out.u32(1);
  out.lengthPrefixed(kTokenKey);
  out.lengthPrefixed(token.bytes);
  return out.take();
}

std::optional<cloud::ServerChangeToken> decodeTokenArchive(std::string_view bytes) {
  ByteReader in(bytes);
  if (!in.skip(kMagic) || !in.skip(std::string_view(&kVersion, 1))) return std::nullopt;
  auto count = in.u32();
  if (!count) return std::nullopt;
  std::optional<cloud::ServerChangeToken> token;
  // The count is not used to reserve memory; one larger than the entries present ends at the first
  // read that fails.
  for (uint32_t i = 0; i < *count; ++i) {
    auto key = in.lengthPrefixed();
    auto value = key ? in.lengthPrefixed() : std::nullopt;
    if (!value) return std::nullopt;
    // The first token entry wins; a repeated one is read past and ignored.
    if (*key == kTokenKey && !token) token = cloud::ServerChangeToken{std::string(*value)};
  }
  // Trailing bytes mean the file is not one of ours.
  if (!in.atEnd()) return std::nullopt;
  return token;
}

}  // namespace ck
