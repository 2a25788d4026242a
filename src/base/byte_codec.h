// Fixed-width integers and length-prefixed byte strings, the pieces of the
// helper's binary formats. Integers are little-endian unless a name says
// otherwise; a length prefix is a little-endian u32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ck {

// Appends to a string it owns.
class ByteWriter {
 public:
  void u8(uint8_t n) { out_.push_back(static_cast<char>(n)); }
  void u32(uint32_t n);
  void u64(uint64_t n);
  // Most significant byte first, for a format whose bytes sort as numbers.
  void u64BigEndian(uint64_t n);
  void raw(std::string_view bytes) { out_.append(bytes); }
  // The length as a u32, then the bytes. A longer string is not one of ours.
  void lengthPrefixed(std::string_view bytes);

  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads front to back. A read that needs more bytes than are left gives
// nothing and consumes nothing: truncated input is never padded or guessed.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : rest_(bytes) {}

  // Consumes `expected` when the input goes on with it.
  bool skip(std::string_view expected);
  std::optional<uint8_t> u8();
  std::optional<uint32_t> u32();
  std::optional<uint64_t> u64();
  std::optional<uint64_t> u64BigEndian();
  std::optional<std::string_view> raw(size_t n);
  std::optional<std::string_view> lengthPrefixed();

  bool atEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace ck
