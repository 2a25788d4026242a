#include "cloud/local/change_token_codec.h"

#include <string_view>

namespace ck::cloud::local {
namespace {

// Marks the bytes as ours and their layout: magic, incarnation, sequence
// as eight big-endian bytes.
constexpr std::string_view kMagic = "LCT1";
constexpr size_t kTokenBytes = kMagic.size() + kIncarnationBytes + 8;

}  // namespace

ServerChangeToken encodeChangeToken(const ZonePosition& position) {
  std::string bytes(kMagic);
  bytes += position.incarnation;
  auto seq = static_cast<uint64_t>(position.changeSeq);
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(seq >> shift));
  return ServerChangeToken{std::move(bytes)};
}

std::optional<ZonePosition> decodeChangeToken(const ServerChangeToken& token) {
  std::string_view bytes = token.bytes;
  if (bytes.size() != kTokenBytes || !bytes.starts_with(kMagic)) return std::nullopt;
  ZonePosition position;
  position.incarnation = std::string(bytes.substr(kMagic.size(), kIncarnationBytes));
  uint64_t seq = 0;
  for (unsigned char c : bytes.substr(kMagic.size() + kIncarnationBytes)) seq = (seq << 8) | c;
  position.changeSeq = static_cast<int64_t>(seq);
  if (position.changeSeq < 0) return std::nullopt;
  return position;
}

}  // namespace ck::cloud::local
