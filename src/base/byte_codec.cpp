/*
 * Builds and takes apart binary data with shifts, so the layout does not depend on the machine's
 * byte order. The reader's integers all go through raw, which checks the length before it
 * consumes. The views it hands out point into the caller's input, which must outlive them.
 */
#include "base/byte_codec.h"

namespace ck {
namespace {

template <typename T>
void appendLittleEndian(std::string& out, T n) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>(n >> (8 * i)));
}

template <typename T>
T littleEndian(std::string_view bytes) {
  T n = 0;
  // Without the unsigned cast, a byte from 0x80 up could be sign-extended and spoil the higher
  // bits. Bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300.
  for (size_t i = 0; i < sizeof(T); ++i) n |= T{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return n;
}

}  // namespace

void ByteWriter::u32(uint32_t n) { appendLittleEndian(out_, n); }

void ByteWriter::u64(uint64_t n) { appendLittleEndian(out_, n); }

void ByteWriter::u64BigEndian(uint64_t n) {
  for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<char>(n >> shift));
}

void ByteWriter::lengthPrefixed(std::string_view bytes) {
  u32(static_cast<uint32_t>(bytes.size()));
  raw(bytes);
}

bool ByteReader::skip(std::string_view expected) {
  if (!rest_.starts_with(expected)) return false;
  rest_.remove_prefix(expected.size());
  return true;
}

std::optional<std::string_view> ByteReader::raw(size_t n) {
  if (rest_.size() < n) return std::nullopt;
  std::string_view bytes = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return bytes;
}

std::optional<uint8_t> ByteReader::u8() {
  auto bytes = raw(1);
  if (!bytes) return std::nullopt;
  return static_cast<uint8_t>((*bytes)[0]);
}

std::optional<uint32_t> ByteReader::u32() {
  auto bytes = raw(4);
  if (!bytes) return std::nullopt;
  return littleEndian<uint32_t>(*bytes);
}

std::optional<uint64_t> ByteReader::u64() {
  auto bytes = raw(8);
  if (!bytes) return std::nullopt;
  return littleEndian<uint64_t>(*bytes);
}

std::optional<uint64_t> ByteReader::u64BigEndian() {
  auto bytes = raw(8);
  if (!bytes) return std::nullopt;
  uint64_t n = 0;
  for (unsigned char c : *bytes) n = (n << 8) | c;
  return n;
}

std::optional<std::string_view> ByteReader::lengthPrefixed() {
  // Works on a copy, so that a prefix promising 5 bytes with only 3 left leaves the prefix itself
  // unread too.
  ByteReader ahead = *this;
  auto n = ahead.u32();
  if (!n) return std::nullopt;
  auto bytes = ahead.raw(*n);
  if (!bytes) return std::nullopt;
  *this = ahead;
  return bytes;
}

}  // namespace ck
