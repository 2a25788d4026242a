// The byte codec under the binary formats: byte order, and a reader that
// refuses a read the input cannot satisfy without consuming anything.
#include "base/byte_codec.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/hex_bytes.h"

namespace ck {
namespace {

using testing::hexBytes;

TEST(ByteCodec, WritesEachWidthInItsByteOrder) {
  ByteWriter w;
  w.u8(0xAB);
  w.u32(0x01020304);
  w.u64(0x0102030405060708);
  w.u64BigEndian(0x0102030405060708);
  w.lengthPrefixed("hi");
  w.raw("!");
  std::string bytes = w.take();
  EXPECT_EQ(bytes, hexBytes("AB  04 03 02 01  08 07 06 05 04 03 02 01  01 02 03 04 05 06 07 08"
                            "  02 00 00 00 68 69  21"));

  ByteReader r(bytes);
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(r.u32(), 0x01020304u);
  EXPECT_EQ(r.u64(), 0x0102030405060708u);
  EXPECT_EQ(r.u64BigEndian(), 0x0102030405060708u);
  EXPECT_EQ(r.lengthPrefixed(), "hi");
  EXPECT_FALSE(r.skip("?"));
  EXPECT_TRUE(r.skip("!"));
  EXPECT_TRUE(r.atEnd());
}

// A read that fails leaves the reader where it was, so a caller that stops
// there sees the bytes it had not read as still unread.
TEST(ByteCodec, AShortReadGivesNothingAndConsumesNothing) {
  struct Row {
    const char* label;
    std::string input;
    std::function<bool(ByteReader&)> readFails;
  };
  const Row rows[] = {
      {"u8 of nothing", "", [](ByteReader& r) { return !r.u8(); }},
      {"u32 of three bytes", hexBytes("01 02 03"), [](ByteReader& r) { return !r.u32(); }},
      {"u64 of seven bytes", hexBytes("01 02 03 04 05 06 07"),
       [](ByteReader& r) { return !r.u64(); }},
      {"big-endian u64 of seven bytes", hexBytes("01 02 03 04 05 06 07"),
       [](ByteReader& r) { return !r.u64BigEndian(); }},
      {"raw past the end", "abc", [](ByteReader& r) { return !r.raw(4); }},
      {"length prefix cut short", hexBytes("02 00 00"),
       [](ByteReader& r) { return !r.lengthPrefixed(); }},
      {"length past the end", hexBytes("03 00 00 00 68 69"),
       [](ByteReader& r) { return !r.lengthPrefixed(); }},
      {"prefix that differs", "abd", [](ByteReader& r) { return !r.skip("abc"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ByteReader r(row.input);
    EXPECT_TRUE(row.readFails(r));
    EXPECT_EQ(r.raw(row.input.size()), row.input);
    EXPECT_TRUE(r.atEnd());
  }
}

}  // namespace
}  // namespace ck
