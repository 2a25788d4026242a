// File names from keys under prefixes and suffixes of other lengths than the
// change-token file's: the hashed short form still fills exactly 255 bytes.
#include "base/file_name_key.h"

#include <gtest/gtest.h>

#include <string>

namespace ck {
namespace {

struct KeyRow {
  std::string prefix;
  std::string key;
  std::string suffix;
  std::string fileName;
};

TEST(FileNameForKey, KeepsPrefixAndSuffixAroundTheCleanedKey) {
  const KeyRow rows[] = {
      {"", "a b", "", "a_b"},
      {"p-", "x/é", ".s", "p-x__.s"},
      {"", std::string(255, 'k'), "", std::string(255, 'k')},
      {"", std::string(256, 'k'), "",
       std::string(190, 'k') + "-ce16fe78208a4e93f7158e62393680e025b2ad584f4e875ce903a654bb74cf93"},
      {"web-auth-token-", std::string(300, 'a'), ".txt",
       "web-auth-token-" + std::string(171, 'a') +
           "-0f38fe3c5fc2b8e280a4ae864a61322088a6ace3028d1a94ed63ea4a330cd5b5.txt"},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.prefix + " + " + std::to_string(row.key.size()) + " bytes + " + row.suffix);
    std::string name = fileNameForKey(row.prefix, row.key, row.suffix);
    EXPECT_EQ(name, row.fileName);
    EXPECT_LE(name.size(), kMaxFileNameBytes);
  }
}

}  // namespace
}  // namespace ck
