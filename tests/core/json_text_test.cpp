// JSON text in (one object per line, nothing else) and out (compact, refusing
// what JSON cannot express).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_parse.h"
#include "core/json_write.h"

namespace ck {
namespace {

// Checks both directions of the JSON layer against tables and then joins them. JsonObjectParser
// turns text into a Map and writeJson turns a Map into text, and each reports refusal with an
// empty optional, never with partial output. The last test feeds the writer's text back to the
// parser, so it relies on both.
struct ParseCase {
  std::string text;
  bool accepted;
};

TEST(JsonParse, AcceptsExactlyOneObject) {
  // The last two rows have balanced brackets, and the very last is an object as required, so only
  // its nesting depth can be the reason to refuse it.
  const ParseCase cases[] = {
      {"{}", true},
      {R"({"a":[1,{"b":null}],"c":"\u00e9\ud83d\ude00"})", true},
      {"[]", false},
      {"1", false},
      {"\"s\"", false},
      {"null", false},
      {"true", false},
      {"{} {}", false},
      {"{}x", false},
      {"{\"a\":}", false},
      {"{\"a\":\"\\ud800\"}", false},  // a lone surrogate escape
      {"{'a':1}", false},
      {"", false},
      {std::string(2000, '[') + std::string(2000, ']'), false},
      {"{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}", false},
  };
  JsonObjectParser parser;
  for (const auto& c : cases) {
    // The parser works on a copy, so c.text stays intact for the failure message.
    std::string text = c.text;
    EXPECT_EQ(parser.parseObject(text).has_value(), c.accepted) << c.text;
  }
}

TEST(JsonParse, KeepsNumberKindsAndTheLastOfRepeatedKeys) {
  JsonObjectParser parser;
  // 18446744073709551615 is 2^64 - 1, beyond int64_t, so it is kept as a double, and 1e2 is a
  // double despite its whole value. Six members give five entries because "k" occurs twice.
  std::string text = R"({"i":-3,"d":1.5,"e":1e2,"big":18446744073709551615,"k":1,"k":2})";
  auto m = parser.parseObject(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->find("i"), Value(int64_t{-3}));
  EXPECT_EQ(*m->find("d"), Value(1.5));
  EXPECT_TRUE(m->find("e")->isDouble());
  EXPECT_TRUE(m->find("big")->isDouble());
  EXPECT_EQ(*m->find("k"), Value(2));
  EXPECT_EQ(m->size(), 5u);
}

TEST(JsonParse, RepeatedKeysInALargeObject) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The 101st member repeats a key from early in the object; it must replace the number 5 without
  // adding an entry.
  text += "\"k5\":\"last\"}";
  JsonObjectParser parser;
  auto m = parser.parseObject(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 100u);
  EXPECT_EQ(*m->find("k5"), Value("last"));
}

struct WriteCase {
  Map message;
  // Empty when the message must be refused.
  std::optional<std::string> text;
};

TEST(JsonWrite, CompactTextOrNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A whole double loses its fraction, so 30.0 is written as 30. One bad value deep inside, such
  // as infinity in a list, refuses the entire message, and invalid UTF-8 does so in keys as well
  // as in values.
  const WriteCase cases[] = {
      {Map{}, "{}"},
      {Map{{"a", 1}, {"b", true}, {"c", Value()}}, R"({"a":1,"b":true,"c":null})"},
      {Map{{"d", 0.1}, {"e", 30.0}, {"f", 1e300}, {"g", -0.5}},
       R"({"d":0.1,"e":30,"f":1e+300,"g":-0.5})"},
      {Map{{"s", "q\"b\\n\n\r\t\x01\x1f/\xC3\xA9"}}, R"({"s":"q\"b\\n\n\r\t\u0001\u001f/é"})"},
      {Map{{"s", std::string("a\0b", 3)}}, R"({"s":"a\u0000b"})"},
      {Map{{"l", List{1, "x", List{}}}}, R"({"l":[1,"x",[]]})"},
      {Map{{"x", nan}}, std::nullopt},
      {Map{{"x", List{inf}}}, std::nullopt},
      {Map{{"x", "\xFF"}}, std::nullopt},
      {Map{{"\xC0", 1}}, std::nullopt},
      {Map{{"x", Bytes{"b"}}}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(writeJson(c.message), c.text) << (c.text ? *c.text : "nothing");
}

TEST(JsonWrite, DoublesRoundTrip) {
  JsonObjectParser parser;
  // The list includes the largest finite double and the smallest subnormal, where too few digits
  // or a range error would show first.
  for (double d : {0.1, 1.0 / 3, 123456.789e-20, 1.7976931348623157e308, 5e-324, 1500.25}) {
    auto text = writeJson(Map{{"d", d}});
    ASSERT_TRUE(text);
    auto back = parser.parseObject(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("d")->numberAsDouble(), d) << *text;
  }
}

}  // namespace
}  // namespace ck
