// The change-token file name: one "_" for every Unicode scalar outside the
// kept set, whatever its length in UTF-8.
#include "pull/token_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace ck {
namespace {

struct NameRow {
  std::string label;
  std::string container;
  std::string zone;
  std::string fileName;
};

class TokenFileName : public ::testing::TestWithParam<NameRow> {};

TEST_P(TokenFileName, SanitisesEachScalar) {
  const NameRow& row = GetParam();
  EXPECT_EQ(tokenFileName(row.container, row.zone), row.fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TokenFileName,
    ::testing::Values(
        NameRow{"kept", "iCloud.app-X_9", "Zone.a-b_c",
                "change-token-iCloud.app-X_9_Zone.a-b_c.bin"},
        NameRow{"colon and blank", "iCloud:x", "My Zone", "change-token-iCloud_x_My_Zone.bin"},
        // U+00E9 as one scalar (two bytes) gives one "_".
        NameRow{"precomposed accent", "c", "caf\xC3\xA9", "change-token-c_caf_.bin"},
        // e + U+0301: the base letter stays, the combining accent is one "_".
        NameRow{"combining accent", "c", "cafe\xCC\x81", "change-token-c_cafe_.bin"},
        // U+1F600, four bytes in UTF-8, one scalar.
        NameRow{"outside the BMP", "c", "a\xF0\x9F\x98\x80z", "change-token-c_a_z.bin"},
        NameRow{"three-byte scalar", "\xE2\x82\xAC", "z", "change-token-__z.bin"},
        NameRow{"empty container and zone", "", "", "change-token-_.bin"},
        NameRow{"path separators stay inside the name", "../x", "a/b", "change-token-.._x_a_b.bin"},
        // Bytes that are not UTF-8 count one scalar each.
        NameRow{"stray bytes", "\xFF\xFE", "\x80", "change-token-____.bin"}),
    [](const auto& row) {
      std::string name = row.param.label;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(TokenFilePath, JoinsTheNameToTheStateDirectory) {
  EXPECT_EQ(tokenFilePath("/state/dir", "c", "z"), "/state/dir/change-token-c_z.bin");
  EXPECT_EQ(tokenFilePath("/state/dir/", "c", "z"), "/state/dir/change-token-c_z.bin");
}

}  // namespace
}  // namespace ck
