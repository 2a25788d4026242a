// The token file's bytes, pinned: a helper of any later build must read the
// files an earlier one wrote, and write what an earlier one can read.
#include "core/token_archive.h"

#include <gtest/gtest.h>

#include "support/hex_bytes.h"

namespace ck {
namespace {

using cloud::ServerChangeToken;
using testing::hexBytes;

// "CKTOKEN", version 1, one entry, the key "token" and the length of the value.
std::string header(std::string_view valueLength) {
  return hexBytes("43 4B 54 4F 4B 45 4E 01  01 00 00 00  05 00 00 00 74 6F 6B 65 6E") +
         hexBytes(valueLength);
}

TEST(TokenArchiveFormat, EncodesTheDocumentedBytes) {
  struct Row {
    const char* label;
    std::string token;
    std::string bytes;
  };
  const Row rows[] = {
      {"empty", "", header("00 00 00 00")},
      {"short", "abc", header("03 00 00 00") + "abc"},
      {"opaque bytes", std::string("\0\xFF", 2), header("02 00 00 00") + hexBytes("00 FF")},
      // A length past one byte shows the order of the length's bytes.
      {"300 bytes", std::string(300, 'x'), header("2C 01 00 00") + std::string(300, 'x')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(encodeTokenArchive(ServerChangeToken{row.token}), row.bytes);
    EXPECT_EQ(decodeTokenArchive(row.bytes), ServerChangeToken{row.token});
  }
}

// Entries under other keys are passed over; the first "token" entry counts.
TEST(TokenArchiveFormat, DecodesTheTokenAmongOtherEntries) {
  std::string bytes = hexBytes(
      "43 4B 54 4F 4B 45 4E 01  03 00 00 00"
      "  05 00 00 00 6F 74 68 65 72  02 00 00 00 7A 7A"  // "other" -> "zz"
      "  05 00 00 00 74 6F 6B 65 6E  02 00 00 00 74 31"  // "token" -> "t1"
      "  05 00 00 00 74 6F 6B 65 6E  02 00 00 00 74 32"  // "token" -> "t2"
  );
  EXPECT_EQ(decodeTokenArchive(bytes), ServerChangeToken{"t1"});
  // A count that promises more entries than the bytes hold.
  bytes[8] = 4;
  EXPECT_EQ(decodeTokenArchive(bytes), std::nullopt);
}

}  // namespace
}  // namespace ck
