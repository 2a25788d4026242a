// The local cloud's stored bytes, pinned: the field blob of the records table
// and the change token that callers keep between runs. A store or a token
// written by one build must read the same in the next.
#include <gtest/gtest.h>

#include "cloud/local/change_token_codec.h"
#include "cloud/local/field_codec.h"
#include "cloud/local/store_failure.h"
#include "support/hex_bytes.h"

namespace ck::cloud::local {
namespace {

using ck::testing::hexBytes;

// Compares the field and token codecs with bytes written out by hand, in both directions, so that
// matching mistakes in an encoder and its decoder cannot cancel out. A field blob is a layout byte
// followed by fields, each a name, a kind byte and a payload; a token is a fixed-length string.
// The two decoders refuse bad input differently: the field decoder throws, while the token decoder
// returns nothing.
struct FieldRow {
  const char* label;
  StoredValue value;
  std::string bytes;  // the field named "f": name, kind byte, payload
};

// A four-byte length, lowest byte first, and then the single letter "f".
std::string namedF() { return hexBytes("01 00 00 00 66"); }

TEST(StoredFieldFormat, EncodesEveryKindAsDocumented) {
  // Text such as "hi" is its kind 01, the length 02 00 00 00 and the bytes 68 69. Numbers have no
  // length, as they take eight bytes, lowest first: -2 starts with FE.
  const FieldRow rows[] = {
      {"text", std::string("hi"), hexBytes("01 02 00 00 00 68 69")},
      {"empty text", std::string(), hexBytes("01 00 00 00 00")},
      {"integer", int64_t{-2}, hexBytes("02 FE FF FF FF FF FF FF FF")},
      {"large integer", int64_t{0x0102030405060708}, hexBytes("02 08 07 06 05 04 03 02 01")},
      {"double", 1.5, hexBytes("03 00 00 00 00 00 00 F8 3F")},
      {"date", Date{-1.0}, hexBytes("04 00 00 00 00 00 00 F0 BF")},
      {"bytes", Bytes{std::string("\0\xFF", 2)}, hexBytes("05 02 00 00 00 00 FF")},
      {"asset", StoredAsset{"X"}, hexBytes("06 01 00 00 00 58")},
      {"asset without a copy", StoredAsset{}, hexBytes("06 00 00 00 00")},
      {"other", OtherField{"loc"}, hexBytes("07 03 00 00 00 6C 6F 63")},
      {"wire structure", StoredWire{"L", "[1]"},
       hexBytes("08 01 00 00 00 4C 03 00 00 00 5B 31 5D")},
  };
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(row.label);
    // The leading 01 is the layout byte, which stands once per blob and not once per field.
    std::string blob = hexBytes("01") + namedF() + row.bytes;
    EXPECT_EQ(encodeFields({{"f", row.value}}), blob);
    StoredFields decoded = decodeFields(blob);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].first, "f");
    EXPECT_EQ(decoded[0].second, row.value);
  }
}

TEST(StoredFieldFormat, FlagsAreStoredAsIntegersAndFieldsKeepTheirOrder) {
  std::string blob = hexBytes(
      "01"
      "  01 00 00 00 7A  02 01 00 00 00 00 00 00 00"  // "z": true as the integer 1
      "  01 00 00 00 61  02 00 00 00 00 00 00 00 00"  // "a": false as the integer 0
  );
  // A save turns a flag into the integer before it reaches the codec.
  EXPECT_EQ(encodeFields({{"z", int64_t{1}}, {"a", int64_t{0}}}), blob);
  // "z" stays ahead of "a", so fields are neither sorted on writing nor on reading.
  EXPECT_EQ(decodeFields(blob), (StoredFields{{"z", int64_t{1}}, {"a", int64_t{0}}}));
  // No fields still leaves the layout byte; a blob of no bytes at all is refused in the next test.
  EXPECT_EQ(encodeFields({}), hexBytes("01"));
  EXPECT_TRUE(decodeFields(hexBytes("01")).empty());
}

TEST(StoredFieldFormat, BytesItDidNotMakeThrow) {
  // Lengths are checked against what is left: the last row claims 9 bytes of text and has 2, and
  // the cut number has 3 of its 8.
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"unknown layout", hexBytes("02")},
      {"name cut short", hexBytes("01 05 00 00 00 66")},
      {"no kind", hexBytes("01 01 00 00 00 66")},
      {"unknown kind", hexBytes("01 01 00 00 00 66 08")},
      {"number cut short", hexBytes("01 01 00 00 00 66 02 01 00 00")},
      {"text past the end", hexBytes("01 01 00 00 00 66 01 09 00 00 00 68 69")},
  };
  for (const auto& [label, blob] : rows) {
    SCOPED_TRACE(label);
    EXPECT_THROW(decodeFields(blob), StoreFailure);
  }
}

// Sixteen characters, which go into the token as they are.
std::string incarnation() { return "0123456789abcdef"; }

TEST(ChangeTokenFormat, EncodesMagicIncarnationAndABigEndianSequence) {
  // The sequence is written highest byte first, the reverse of the numbers in a field blob.
  const std::pair<int64_t, std::string> rows[] = {
      {0, "00 00 00 00 00 00 00 00"},
      {1, "00 00 00 00 00 00 00 01"},
      {0x0102030405060708, "01 02 03 04 05 06 07 08"},
      {INT64_MAX, "7F FF FF FF FF FF FF FF"},
  };
  for (const auto& [seq, seqBytes] : rows) {
    SCOPED_TRACE(seq);
    // 4 bytes of magic, 16 of incarnation and 8 of sequence make 28.
    std::string bytes = "LCT1" + incarnation() + hexBytes(seqBytes);
    EXPECT_EQ(encodeChangeToken({incarnation(), seq}).bytes, bytes);
    auto decoded = decodeChangeToken(ServerChangeToken{bytes});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->incarnation, incarnation());
    EXPECT_EQ(decoded->changeSeq, seq);
  }
}

TEST(ChangeTokenFormat, RefusesBytesItDidNotMake) {
  std::string valid = "LCT1" + incarnation() + hexBytes("00 00 00 00 00 00 00 05");
  // The length must be exactly 28, so both 27 and 29 are refused. In the last row the top bit is
  // set, which reads as a negative sequence.
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"one byte short", valid.substr(0, valid.size() - 1)},
      {"one byte long", valid + "x"},
      {"other magic", "LCT2" + valid.substr(4)},
      {"negative sequence", "LCT1" + incarnation() + hexBytes("80 00 00 00 00 00 00 00")},
  };
  for (const auto& [label, bytes] : rows) {
    SCOPED_TRACE(label);
    // A bad token is an ordinary result here, not an exception, so the caller has to test for it.
    EXPECT_EQ(decodeChangeToken(ServerChangeToken{bytes}), std::nullopt);
  }
}

}  // namespace
}  // namespace ck::cloud::local
