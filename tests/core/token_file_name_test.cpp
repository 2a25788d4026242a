// The change-token file name: one "_" for every Unicode scalar outside the
// kept set, whatever its length in UTF-8, and a hashed short form for a name
// that would not fit in one file name.
#include "core/token_file_name.h"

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
        NameRow{"precomposed accent", "c", "café", "change-token-c_caf_.bin"},
        // e + U+0301: the base letter stays, the combining accent is one "_".
        NameRow{"combining accent", "c", "cafe\xCC\x81", "change-token-c_cafe_.bin"},
        // U+1F600, four bytes in UTF-8, one scalar.
        NameRow{"outside the BMP", "c", "a😀z", "change-token-c_a_z.bin"},
        NameRow{"three-byte scalar", "€", "z", "change-token-__z.bin"},
        NameRow{"empty container and zone", "", "", "change-token-_.bin"},
        NameRow{"path separators stay inside the name", "../x", "a/b", "change-token-.._x_a_b.bin"},
        // Bytes that are not UTF-8 count one scalar each.
        NameRow{"stray bytes", "\xFF\xFE", "\x80", "change-token-____.bin"},
        // A NUL neither ends the name nor reaches the file system.
        NameRow{"nul bytes", std::string("iCloud.a\0/b", 11), std::string("z\0", 2),
                "change-token-iCloud.a__b_z_.bin"},
        // 255 bytes, the most one file name may hold, stay as they are.
        NameRow{"longest name kept whole", std::string(118, 'c'), std::string(119, 'z'),
                "change-token-" + std::string(118, 'c') + "_" + std::string(119, 'z') + ".bin"},
        // One byte more: the first 173 bytes of the key and the SHA-256 of the full name.
        NameRow{"longer name shortened with a hash", std::string(118, 'c'), std::string(120, 'z'),
                "change-token-" + std::string(118, 'c') + "_" + std::string(54, 'z') +
                    "-bc9093e3e0acdfac89f4629c8b4db4d7332a48a1855a7fdf7f825b8f6f21f492.bin"},
        NameRow{"much longer name", std::string(100, 'a'), std::string(200, 'b'),
                "change-token-" + std::string(100, 'a') + "_" + std::string(72, 'b') +
                    "-c217e4930ca20b06d8e2ba84447022eb8e54a93a85bb32688f9b0a98ee288329.bin"}),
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
