/*
 * Packs a zone position into a token of fixed length and unpacks it. Decoding tests the length,
 * the magic and the sign of the count, and gives nothing when one of them is wrong.
 */
#include "cloud/local/change_token_codec.h"

#include <string_view>

#include "base/byte_codec.h"

namespace ck::cloud::local {
namespace {

// Marks the bytes as ours and their layout: magic, incarnation, sequence
// as eight big-endian bytes.
constexpr std::string_view kMagic = "LCT1";
// 4 + 16 + 8 = 28 bytes.
constexpr size_t kTokenBytes = kMagic.size() + kIncarnationBytes + 8;

}  // namespace

ServerChangeToken encodeChangeToken(const ZonePosition& position) {
  ByteWriter out;
  out.raw(kMagic);
  out.raw(position.incarnation);
  out.u64BigEndian(static_cast<uint64_t>(position.changeSeq));
  return ServerChangeToken{out.take()};
}

std::optional<ZonePosition> decodeChangeToken(const ServerChangeToken& token) {
  if (token.bytes.size() != kTokenBytes) return std::nullopt;
  ByteReader in(token.bytes);
  if (!in.skip(kMagic)) return std::nullopt;
  ZonePosition position;
  // The exact length was checked above, so neither this read nor the next can run short.
  position.incarnation = std::string(*in.raw(kIncarnationBytes));
  position.changeSeq = static_cast<int64_t>(*in.u64BigEndian());
  if (position.changeSeq < 0) return std::nullopt;
  return position;
}

}  // namespace ck::cloud::local
