// The incremental SHA-256 against published vectors, fed whole and in parts
// cut at the block's awkward places: the 55/56 bytes where padding needs a
// second block, and either side of the 64-byte block edge.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex_text.h"

namespace ck {
namespace {

struct Vector {
  const char* label;
  std::string message;
  const char* hex;
};

std::vector<Vector> vectors() {
  return {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"four blocks",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"a million a's", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

std::string hexOf(const std::optional<Sha256Digest>& digest) {
  return digest ? lowerHex(digestBytes(*digest)) : "(failed)";
}

// The message cut at each of `cuts` that falls inside it, fed part by part,
// with an empty part between each.
std::string digestInParts(const std::string& message, const std::vector<size_t>& cuts) {
  Sha256 digest;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut <= from || cut >= message.size()) continue;
    EXPECT_TRUE(digest.update(std::string_view(message).substr(from, cut - from)));
    EXPECT_TRUE(digest.update(""));
    from = cut;
  }
  EXPECT_TRUE(digest.update(std::string_view(message).substr(from)));
  return hexOf(digest.finish());
}

TEST(Sha256, MatchesTheVectorsWholeAndInParts) {
  const std::vector<std::vector<size_t>> cutSets = {
      {}, {1}, {55}, {56}, {63}, {64}, {65}, {1, 56, 64, 65, 127, 128, 129}, {3, 67, 131, 999999},
  };
  for (const Vector& v : vectors()) {
    SCOPED_TRACE(v.label);
    EXPECT_EQ(hexOf(sha256(v.message)), v.hex);
    if (v.message.size() < 4096) {
      EXPECT_EQ(sha256Hex(v.message), v.hex);
      std::vector<size_t> everyByte(v.message.size());
      for (size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = i;
      EXPECT_EQ(digestInParts(v.message, everyByte), v.hex) << "byte by byte";
    }
    for (const auto& cuts : cutSets) {
      SCOPED_TRACE(::testing::PrintToString(cuts));
      EXPECT_EQ(digestInParts(v.message, cuts), v.hex);
    }
  }
}

TEST(Sha256, GivesItsDigestOnce) {
  Sha256 digest;
  EXPECT_TRUE(digest.update("abc"));
  EXPECT_TRUE(digest.finish().has_value());
  EXPECT_FALSE(digest.update("abc"));
  EXPECT_FALSE(digest.finish().has_value());
}

}  // namespace
}  // namespace ck
