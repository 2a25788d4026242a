/*
 * Writes a change token as a small binary archive and reads it back: magic, version byte, entry
 * count, then length-prefixed keys and values. Decoding accepts only a complete archive that ends
 * exactly after its last entry, and otherwise returns nothing.
 */
#include "pull/token_archive.h"

#include <cstdint>

namespace ck {
namespace {

constexpr std::string_view kMagic = "CKTOKEN";
constexpr char kVersion = 1;
constexpr std::string_view kTokenKey = "token";

void appendU32(std::string& out, uint32_t n) {
  // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
}

void appendEntry(std::string& out, std::string_view key, std::string_view value) {
  appendU32(out, static_cast<uint32_t>(key.size()));
  out.append(key);
  appendU32(out, static_cast<uint32_t>(value.size()));
  out.append(value);
}

// Reads the archive front to back; every read fails once the bytes run out.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) : rest_(bytes) {}

  bool expect(std::string_view prefix) {
    if (rest_.substr(0, prefix.size()) != prefix) return false;
    rest_.remove_prefix(prefix.size());
    return true;
  }
  std::optional<uint32_t> u32() {
    if (rest_.size() < 4) return std::nullopt;
    uint32_t n = 0;
    // The cast to unsigned char makes a byte of 0xFF count as 255 and not as a negative number.
    for (int i = 0; i < 4; ++i) n |= uint32_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(4);
    return n;
  }
  std::optional<std::string_view> chunk() {
    auto n = u32();
    // The length is compared with what is left before anything is cut, so a length too large fails
    // the read.
    if (!n || rest_.size() < *n) return std::nullopt;
    std::string_view out = rest_.substr(0, *n);
    rest_.remove_prefix(*n);
    return out;
  }
  bool atEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string encodeTokenArchive(const cloud::ServerChangeToken& token) {
  std::string out(kMagic);
  out += kVersion;
  appendU32(out, 1);
  appendEntry(out, kTokenKey, token.bytes);
  return out;
}

std::optional<cloud::ServerChangeToken> decodeTokenArchive(std::string_view bytes) {
  ArchiveReader in(bytes);
  if (!in.expect(kMagic) || !in.expect(std::string_view(&kVersion, 1))) return std::nullopt;
  auto count = in.u32();
  if (!count) return std::nullopt;
  std::optional<cloud::ServerChangeToken> token;
  // A count larger than the entries present ends at the first failed read, not after that many
  // rounds.
  for (uint32_t i = 0; i < *count; ++i) {
    auto key = in.chunk();
    auto value = key ? in.chunk() : std::nullopt;
    if (!value) return std::nullopt;
    // Unknown keys are skipped, and the first "token" entry wins over later ones.
    if (*key == kTokenKey && !token) token = cloud::ServerChangeToken{std::string(*value)};
  }
  // Trailing bytes mean the file is not one of ours.
  if (!in.atEnd()) return std::nullopt;
  // Still empty if no entry had the token key.
  return token;
}

}  // namespace ck
