// Record field values in the web services wire form: each kind both ways as
// exact JSON text, the lists the record interface cannot hold, and every
// kind of broken input read without a crash.
#include "cloud/web/field_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "base/json_write.h"
#include "support/json_line.h"

namespace ck::cloud::web {
namespace {

using Kind = FieldWireError::Kind;
using testing::obj;

// A failure becomes text that can never equal the expected JSON, so the failed comparison prints
// the reason.
std::string wireText(const FieldValue& field) {
  WireResult<Map> wire = fieldToWire(field);
  if (!wire.ok()) return "error: " + wire.error().reason;
  return writeJson(wire.value()).value_or("unwritable JSON");
}

// A text's form, written straight into a request's text.
std::string writtenText(std::string_view text) {
  // Declared before the writer that fills it, so it outlives that writer.
  std::string written;
  JsonTextWriter json(written);
  writeStringFieldToWire(json, text);
  return json.ok() ? written : "unwritable JSON";
}

// `readBack` is separate from `field` because the trip is not always symmetric: a flag has no wire
// type of its own and returns as the int64 1 or 0.
struct BothWays {
  const char* name;
  FieldValue field;
  std::string wire;
  FieldValue readBack;
};

TEST(FieldWire, EachKindBothWays) {
  // 9007199254740993 is 2^53 + 1, which a double would round to ...992, so the digits prove that
  // integers never pass through one. 3.0 is written as plain 3, and only the type key makes it a
  // double again. The bytes 00 FF FE split into the six-bit groups 0, 15, 63 and 62, giving "AP/+"
  // with both symbols of the standard alphabet; their length is passed explicitly because the
  // first byte is a NUL.
  const BothWays cases[] = {
      {"string", std::string("h\xC3\xA9llo \"q\""), R"({"value":"héllo \"q\"","type":"STRING"})",
       std::string("h\xC3\xA9llo \"q\"")},
      {"empty string", std::string(), R"({"value":"","type":"STRING"})", std::string()},
      {"true as INT64", true, R"({"value":1,"type":"INT64"})", int64_t{1}},
      {"false as INT64", false, R"({"value":0,"type":"INT64"})", int64_t{0}},
      {"int64 beyond 2^53", int64_t{9007199254740993},
       R"({"value":9007199254740993,"type":"INT64"})", int64_t{9007199254740993}},
      {"int64 max", std::numeric_limits<int64_t>::max(),
       R"({"value":9223372036854775807,"type":"INT64"})", std::numeric_limits<int64_t>::max()},
      {"int64 min", std::numeric_limits<int64_t>::min(),
       R"({"value":-9223372036854775808,"type":"INT64"})", std::numeric_limits<int64_t>::min()},
      {"double", 0.1, R"({"value":0.1,"type":"DOUBLE"})", 0.1},
      {"whole double stays a double", 3.0, R"({"value":3,"type":"DOUBLE"})", 3.0},
      {"tiny double", -2.5e-300, R"({"value":-2.5e-300,"type":"DOUBLE"})", -2.5e-300},
      {"timestamp", Date{1700000000.123}, R"({"value":1700000000123,"type":"TIMESTAMP"})",
       Date{1700000000.123}},
      {"epoch", Date{0}, R"({"value":0,"type":"TIMESTAMP"})", Date{0}},
      {"just before 1970", Date{-0.001}, R"({"value":-1,"type":"TIMESTAMP"})", Date{-0.001}},
      {"year 1", Date{-62135596800}, R"({"value":-62135596800000,"type":"TIMESTAMP"})",
       Date{-62135596800}},
      {"empty bytes", Bytes{}, R"({"value":"","type":"BYTES"})", Bytes{}},
      {"one byte", Bytes{"a"}, R"({"value":"YQ==","type":"BYTES"})", Bytes{"a"}},
      {"two bytes", Bytes{"ab"}, R"({"value":"YWI=","type":"BYTES"})", Bytes{"ab"}},
      {"three bytes", Bytes{"abc"}, R"({"value":"YWJj","type":"BYTES"})", Bytes{"abc"}},
      {"binary bytes", Bytes{std::string("\0\xFF\xFE", 3)}, R"({"value":"AP/+","type":"BYTES"})",
       Bytes{std::string("\0\xFF\xFE", 3)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wireText(c.field), c.wire) << c.name;
    // Text has a second writer that goes straight into the request, and the two must agree to the
    // byte, escapes included.
    if (const auto* text = std::get_if<std::string>(&c.field)) {
      EXPECT_EQ(writtenText(*text), c.wire) << c.name;
    }
    // Reads the expected text, not the one just produced, so a mistake shared by writer and reader
    // cannot cancel itself out.
    WireResult<FieldValue> read = fieldFromWire(Value(obj(c.wire)));
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().reason;
    // Variants are equal only when they hold the same alternative, so an int64 3 would not pass
    // for the double 3.0.
    EXPECT_EQ(read.value(), c.readBack) << c.name;
  }
}

// Seconds are scaled to milliseconds and rounded, with halves going away from zero: 0.0005 s is
// 0.5 ms and gives 1, while -0.0005 gives -1. -0.0004 s rounds to zero and must appear as "0", not
// "-0". The 1.001 case guards against cutting off a product that lands just below 1001.
TEST(FieldWire, TimestampsRoundToTheNearestMillisecond) {
  const std::pair<double, const char*> cases[] = {
      {1.0004, "1000"}, {1.0006, "1001"}, {-1.0006, "-1001"}, {1.001, "1001"},
      {0.0005, "1"},    {-0.0005, "-1"},  {-0.0004, "0"},
  };
  for (const auto& [seconds, milliseconds] : cases)
    EXPECT_EQ(wireText(Date{seconds}),
              std::string(R"({"value":)") + milliseconds + R"(,"type":"TIMESTAMP"})")
        << seconds;
}

// Two refusals are kept apart: kUnwritable for a value that has no wire form at all, and
// kNotHandledHere for assets, which do have one but not from this function. JSON has no NaN or
// infinity, and a date must fit an int64 of milliseconds, whose limit is about 9.2e18.
TEST(FieldWire, ValuesWithoutAWireForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<FieldValue, Kind> cases[] = {
      {std::nan(""), Kind::kUnwritable},
      {inf, Kind::kUnwritable},
      {Date{std::nan("")}, Kind::kUnwritable},
      {Date{-inf}, Kind::kUnwritable},
      {Date{1e17}, Kind::kUnwritable},  // 1e20 ms
      {Date{-1e17}, Kind::kUnwritable},
      {OtherField{"a reference"}, Kind::kUnwritable},
      {AssetUpload{"/tmp/a"}, Kind::kNotHandledHere},
      {AssetDownload{}, Kind::kNotHandledHere},
  };
  for (const auto& [field, kind] : cases) {
    WireResult<Map> wire = fieldToWire(field);
    ASSERT_FALSE(wire.ok()) << field.index();
    EXPECT_EQ(wire.error().kind, kind) << field.index();
    EXPECT_FALSE(wire.error().reason.empty());
  }
}

struct Reading {
  const char* wire;
  FieldValue field;
};

// OtherField keeps the type name and none of the content, which is why [] and ["a",""] are
// expected to read as the same value. A list of a type this side does not know is still accepted
// under its name.
TEST(FieldWire, ListsAndStructuresReadAsOtherFields) {
  const Reading cases[] = {
      {R"({"value":[],"type":"STRING_LIST"})", OtherField{"STRING_LIST"}},
      {R"({"value":["a",""],"type":"STRING_LIST"})", OtherField{"STRING_LIST"}},
      {R"({"value":[1,9223372036854775807],"type":"INT64_LIST"})", OtherField{"INT64_LIST"}},
      {R"({"value":[1.5,2],"type":"DOUBLE_LIST"})", OtherField{"DOUBLE_LIST"}},
      {R"({"value":[-1,0],"type":"TIMESTAMP_LIST"})", OtherField{"TIMESTAMP_LIST"}},
      {R"({"value":["YQ==",""],"type":"BYTES_LIST"})", OtherField{"BYTES_LIST"}},
      {R"({"value":[{"recordName":"r"}],"type":"REFERENCE_LIST"})", OtherField{"REFERENCE_LIST"}},
      {R"({"value":[],"type":"UNKNOWN_LIST"})", OtherField{"UNKNOWN_LIST"}},
      {R"({"value":{"recordName":"r","action":"NONE"},"type":"REFERENCE"})",
       OtherField{"REFERENCE"}},
      {R"({"value":{"latitude":1,"longitude":2},"type":"LOCATION"})", OtherField{"LOCATION"}},
  };
  for (const auto& c : cases) {
    WireResult<FieldValue> read = fieldFromWire(Value(obj(c.wire)));
    ASSERT_TRUE(read.ok()) << c.wire << ": " << read.error().reason;
    EXPECT_EQ(read.value(), c.field) << c.wire;
  }
}

// A null type counts as no type. Without one, true becomes the int64 1, although the same true
// declared as INT64 is malformed. A mixed list passes here because there is no element type to
// hold it to.
TEST(FieldWire, UntypedValuesReadByTheirJsonKind) {
  const Reading cases[] = {
      {R"({"value":"YQ=="})", std::string("YQ==")},  // never guessed to be bytes
      {R"({"value":5})", int64_t{5}},
      {R"({"value":-9223372036854775808})", std::numeric_limits<int64_t>::min()},
      {R"({"value":2.5})", 2.5},
      {R"({"value":true,"type":null})", int64_t{1}},
      {R"({"value":false})", int64_t{0}},
      {R"({"value":[1,"a"]})", OtherField{"untyped list"}},
      {R"({"type":"STRING","isEncrypted":true,"value":"x"})", std::string("x")},
  };
  for (const auto& c : cases) {
    WireResult<FieldValue> read = fieldFromWire(Value(obj(c.wire)));
    ASSERT_TRUE(read.ok()) << c.wire << ": " << read.error().reason;
    EXPECT_EQ(read.value(), c.field) << c.wire;
  }
}

// Assets get their own error kind so that a caller can tell "read this elsewhere" from "this is
// broken". Both names of the type, its list form and an untyped dictionary shaped like an upload
// must be recognised.
TEST(FieldWire, AssetsAreNotReadHere) {
  const char* cases[] = {
      R"({"value":{"fileChecksum":"c","size":1,"downloadURL":"u"},"type":"ASSETID"})",
      R"({"value":{"fileChecksum":"c","size":1},"type":"ASSET"})",
      R"({"value":[],"type":"ASSETID_LIST"})",
      R"({"value":{"receipt":"r","size":1,"fileChecksum":"c"}})",  // an upload, untyped
  };
  for (const char* wire : cases) {
    WireResult<FieldValue> read = fieldFromWire(Value(obj(wire)));
    ASSERT_FALSE(read.ok()) << wire;
    EXPECT_EQ(read.error().kind, Kind::kNotHandledHere) << wire;
  }
}

// The counterpart of the accepting tests above: each entry is near a form that is read, so
// loosening a check in fieldFromWire is likely to let one of these through.
TEST(FieldWire, MalformedWireGivesAnErrorNeverAValue) {
  // Type names are matched exactly, case included. 9223372036854775808 is one past the int64
  // maximum. A timestamp with half a millisecond is refused on reading, although writing rounds.
  // "YQ==" is the byte "a" with four spare bits of zero; in "YR==" those bits are 0001, which no
  // encoder leaves, so accepting it would give one value two spellings. "-_8=" uses the URL
  // alphabet. A whole number sent as text is malformed here, even though the fetch accepts it for
  // INT64.
  const char* cases[] = {
      // the field itself
      R"({"type":"STRING"})",
      R"({"value":null,"type":"STRING"})",
      R"({"value":"x","type":5})",
      R"({"value":"x","type":"TEXT"})",
      R"({"value":"x","type":"string"})",
      R"({"value":[],"type":"LIST"})",
      R"({"value":[],"type":"_LIST"})",
      R"({"value":"x","type":"STRING_LIST_LIST"})",
      // wrong JSON kinds
      R"({"value":1,"type":"STRING"})",
      R"({"value":"5","type":"INT64"})",
      R"({"value":true,"type":"INT64"})",
      R"({"value":"1.0","type":"DOUBLE"})",
      R"({"value":"2020-01-01","type":"TIMESTAMP"})",
      R"({"value":5,"type":"BYTES"})",
      R"({"value":"r","type":"REFERENCE"})",
      R"({"value":[1],"type":"LOCATION"})",
      R"({"value":"a","type":"STRING_LIST"})",
      R"({"value":{},"type":"UNKNOWN_LIST"})",
      // numbers out of range or not whole
      R"({"value":9223372036854775808,"type":"INT64"})",
      R"({"value":-9223372036854775809,"type":"INT64"})",
      R"({"value":18446744073709551615,"type":"INT64"})",
      R"({"value":1e19,"type":"INT64"})",
      R"({"value":1.5,"type":"INT64"})",
      R"({"value":1e400,"type":"DOUBLE"})",
      R"({"value":1e400})",
      R"({"value":1700000000123.5,"type":"TIMESTAMP"})",
      R"({"value":1e30,"type":"TIMESTAMP"})",
      // Base64 that encoding never makes
      R"({"value":"Y","type":"BYTES"})",
      R"({"value":"YQ=","type":"BYTES"})",
      R"({"value":"YQ","type":"BYTES"})",
      R"({"value":"YR==","type":"BYTES"})",
      R"({"value":"YQ==YQ==","type":"BYTES"})",
      R"({"value":"Y Q==","type":"BYTES"})",
      R"({"value":"YQ==\n","type":"BYTES"})",
      R"({"value":"-_8=","type":"BYTES"})",
      // one bad element spoils a list
      R"({"value":["a",1],"type":"STRING_LIST"})",
      R"({"value":[1,1.5],"type":"INT64_LIST"})",
      R"({"value":["YQ==","Y"],"type":"BYTES_LIST"})",
      R"({"value":[null],"type":"TIMESTAMP_LIST"})",
  };
  for (const char* wire : cases) {
    WireResult<FieldValue> read = fieldFromWire(Value(obj(wire)));
    ASSERT_FALSE(read.ok()) << wire;
    // The kind matters as much as the failure: kNotHandledHere would send a broken field on to the
    // asset code.
    EXPECT_EQ(read.error().kind, Kind::kMalformed) << wire;
    EXPECT_FALSE(read.error().reason.empty()) << wire;
  }
}

// The check for a dictionary has to come before any key is looked up, since a field's value
// arrives as whatever JSON the answer held.
TEST(FieldWire, AFieldThatIsNoObjectIsMalformed) {
  const Value cases[] = {Value(), Value("x"), Value(1), Value(List{}), Value(Bytes{"a"})};
  for (const Value& wire : cases) {
    WireResult<FieldValue> read = fieldFromWire(wire);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, Kind::kMalformed);
  }
}

// `field` is what the host set, and `type` is what the field is known to be; the two may disagree.
struct AsTypeCase {
  const char* name;
  FieldValue field;
  const char* type;
  std::string wire;  // "" when refused as kWrongType
};

TEST(FieldWireAsType, ANumberTakesItsFieldsTypeOrIsRefused) {
  // 0x1p63 is exactly 2^63, a whole number but one past the int64 range, so the range must be
  // checked before the conversion, which C++ leaves undefined beyond it. Integers given for a
  // TIMESTAMP are already milliseconds: 1500 stays 1500, whereas a Date of 1.5 seconds would be
  // scaled to it. Text goes out as BYTES unchanged when it is valid Base64. A flag counts as a
  // number but not as a time.
  const AsTypeCase cases[] = {
      {"whole_double_as_int", 3.0, "INT64", R"({"value":3,"type":"INT64"})"},
      {"flag_as_int", true, "INT64", R"({"value":1,"type":"INT64"})"},
      {"fraction_as_int", 2.5, "INT64", ""},
      {"double_past_int64_as_int", 0x1p63, "INT64", ""},
      {"text_as_int", std::string("3"), "INT64", ""},
      {"int_as_double", int64_t{2}, "DOUBLE", R"({"value":2,"type":"DOUBLE"})"},
      {"flag_as_double", false, "DOUBLE", R"({"value":0,"type":"DOUBLE"})"},
      {"millis_as_timestamp", int64_t{1500}, "TIMESTAMP", R"({"value":1500,"type":"TIMESTAMP"})"},
      {"fractional_millis_as_timestamp", 1.5, "TIMESTAMP", ""},
      {"flag_as_timestamp", true, "TIMESTAMP", ""},
      {"base64_text_as_bytes", std::string("AAE="), "BYTES", R"({"value":"AAE=","type":"BYTES"})"},
      {"other_text_as_bytes", std::string("not base64!"), "BYTES", ""},
      {"text_as_string", std::string("t"), "STRING", R"({"value":"t","type":"STRING"})"},
      {"int_as_string", int64_t{1}, "STRING", ""},
      {"text_as_reference", std::string("r"), "REFERENCE", ""},
      {"upload_as_string", AssetUpload{"/tmp/f"}, "STRING", ""},
  };
  for (const AsTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WireResult<Map> wire = fieldToWireAs(c.field, c.type);
    if (c.wire.empty()) {
      ASSERT_FALSE(wire.ok());
      EXPECT_EQ(wire.error().kind, Kind::kWrongType);
      // The reason has to name the wanted type, because it is what tells the host which type the
      // field takes.
      EXPECT_NE(wire.error().reason.find(c.type), std::string::npos) << wire.error().reason;
      continue;
    }
    ASSERT_TRUE(wire.ok()) << wire.error().reason;
    // Text that cannot be written becomes "", which differs from c.wire because this branch is
    // reached only when that is not empty.
    EXPECT_EQ(writeJson(wire.value()).value_or(""), c.wire);
  }
}

}  // namespace
}  // namespace ck::cloud::web
