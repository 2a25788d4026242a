// JSON text in (one object per line, nothing else) and out (compact, refusing
// what JSON cannot express).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/json_number.h"
#include "base/json_parse.h"
#include "base/json_special_bytes.h"
#include "base/json_write.h"

namespace ck {
namespace {

struct ParseCase {
  std::string text;
  bool accepted;
};

TEST(JsonParse, AcceptsExactlyOneObject) {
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
      {"{\"a\":" + std::string(1023, '[') + std::string(1023, ']') + "}", true},
      {"{\"a\":" + std::string(1024, '[') + std::string(1024, ']') + "}", false},
      {R"({"a":1}{})", false},
      {R"({"a":{}}})", false},
      {R"({"a":nul})", false},
      {R"({"a":truex})", false},
      {R"({"a":1.})", false},
      {R"({"a":01})", false},
      {R"({"a":-})", false},
      {R"({"a":1x})", false},
      {R"({"a":[1,]})", false},
      {R"({"a":[1 2]})", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({1:2})", false},
      {R"({"a":"\x"})", false},
      {"{\"a\":\"\xff\"}", false},
      {"{\"a\":\"x\ty\"}", false},
      // A key that is a number, inside an object a repeated key then drops.
      {R"({"o":{"k":1,18446744073709551616:2},"o":1})", false},
      {R"({"a" :  "x"  , "b" : [ 1 , 2 ] } )", true},
  };
  JsonObjectParser parser;
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(parser.parseObject(text).has_value(), c.accepted) << c.text;
  }
}

TEST(JsonParse, KeepsNumberKindsAndTheLastOfRepeatedKeys) {
  JsonObjectParser parser;
  // 1e2 must be a double although its value is whole. The number under "big" is 2^64-1, too large
  // for int64_t, and is expected as its text. Six members with "k" twice leave five keys.
  std::string text = R"({"i":-3,"d":1.5,"e":1e2,"big":18446744073709551615,"k":1,"k":2})";
  auto m = parser.parseObject(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m->find("i"), Value(int64_t{-3}));
  EXPECT_EQ(*m->find("d"), Value(1.5));
  EXPECT_TRUE(m->find("e")->isDouble());
  EXPECT_EQ(*m->find("big"), Value(NumberText{"18446744073709551615"}));
  EXPECT_EQ(*m->find("k"), Value(2));
  EXPECT_EQ(m->size(), 5u);
}

// Doubles are read to the nearest double however many digits they have, and
// those too small for one are zero of their sign.
TEST(JsonParse, DoublesOfManyDigitsAndBelowTheRange) {
  const std::string cases[] = {
      "0.10000000016916945304530051",
      "184467440730.1709551616",
      "18.46744073709551616",
      "200000000000000000000E+000000000000000000000000000000000000000000000000",
      "2.4e-320",
      "1e-400",
      "-1e-400",
  };
  JsonObjectParser parser;
  for (const std::string& number : cases) {
    std::string line = R"({"d":)" + number + "}";
    auto m = parser.parseObject(line);
    ASSERT_TRUE(m) << number;
    ASSERT_TRUE(m->find("d")->isDouble()) << number;
    double expected = std::strtod(number.c_str(), nullptr);
    EXPECT_EQ(m->find("d")->asDouble(), expected) << number;
    EXPECT_EQ(std::signbit(m->find("d")->asDouble()), std::signbit(expected)) << number;
  }
}

TEST(JsonParse, RepeatedKeysInALargeObject) {
  std::string text = "{";
  // The loop leaves a comma after k99, which the second "k5" needs. That repeat replaces the
  // number 5 with a string, so neither the old value nor its kind may survive, and the size stays
  // at 100.
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k5\":\"last\"}";
  JsonObjectParser parser;
  auto m = parser.parseObject(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 100u);
  EXPECT_EQ(*m->find("k5"), Value("last"));
}

// An object of `keys` keys "k0".. holding their index, then `repeats`.
struct RepeatCase {
  std::string name;
  int keys;
  std::vector<std::pair<int, int>> repeats;  // key index, value
};

TEST(JsonParse, RepeatedKeysKeepTheirFirstPlaceAndTakeTheLastValue) {
  const RepeatCase cases[] = {
      {"a small object", 5, {{1, 100}, {1, 101}}},
      {"at the linear limit", 16, {{0, 100}}},
      {"one of the first sixteen, past them", 40, {{3, 100}, {3, 101}, {39, 102}}},
      {"three times past the limit", 40, {{20, 100}, {20, 101}, {20, 102}, {0, 103}}},
  };
  JsonObjectParser parser;
  for (const auto& c : cases) {
    std::string object = "{";
    Map expected;
    for (int i = 0; i < c.keys; ++i) {
      object += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
      expected.set("k" + std::to_string(i), i);
    }
    for (auto [key, value] : c.repeats) {
      object += "\"k" + std::to_string(key) + "\":" + std::to_string(value) + ",";
      expected.set("k" + std::to_string(key), value);
    }
    object.back() = '}';
    std::string line = R"({"outer":)" + object + R"(,"x":1})";
    auto parsed = parser.parseObject(line);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_TRUE(*parsed == (Map{{"outer", expected}, {"x", 1}})) << c.name;
  }
}

TEST(JsonParse, LongStringsComeBackWhole) {
  // Long strings may reuse the line's own buffer; each must still be exact.
  const std::string a = std::string(3 << 20, 'a') + "\n\"end";
  const std::string b = "\t" + std::string(2 << 20, 'b');
  const Map cases[] = {
      Map{{"a", a}},
      Map{{"a", a}, {"b", b}, {"n", 1}},
      Map{{"list", List{b, Map{{"a", a}}}}, {"s", "short"}},
      // A short string first: the line is let go, and the long ones after
      // it are copies.
      Map{{"s", "short"}, {"a", a}, {"b", b}, {"c", std::string(5 << 20, 'c')}},
  };
  JsonObjectParser parser;
  for (const auto& message : cases) {
    std::string line = *writeJson(message);
    auto parsed = parser.parseObject(line);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed == message);
  }
}

// Bytes of [data, data + size) in memory now, rather than given back.
size_t residentBytes(const char* data, size_t size) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<uintptr_t>(data) / page * page;
  size_t pages = (reinterpret_cast<uintptr_t>(data) + size - begin + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), pages * page, resident.data()), 0);
  return static_cast<size_t>(std::count_if(resident.begin(), resident.end(),
                                           [](unsigned char r) { return r & 1; })) *
         page;
}

// The parse gives back the pages of a long line as it passes them, so that a
// line of many short strings does not stay whole beside the copies made of
// them; the values still come out whole, escapes and all.
TEST(JsonParse, ALongLineIsLetGoAsItIsRead) {
  const std::string text = std::string(90, 's') + "\n\u00e9\"";
  List strings(50'000, Value(text));
  std::string line = *writeJson(Map{{"list", strings}, {"n", 1}});
  ASSERT_GT(line.size(), size_t{4} << 20);
  JsonObjectParser parser;
  auto parsed = parser.parseObject(line);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(*parsed == (Map{{"list", std::move(strings)}, {"n", 1}}));
  EXPECT_LT(residentBytes(line.data(), line.size()), line.size() / 4);
}

// A long text is parsed apart from the rest of its line; a short one with the
// rest. Each body below must get the same verdict and value either way.
TEST(JsonParse, LongTextsGetTheSameVerdictAsShortOnes) {
  const std::string bodies[] = {
      R"(plain)",        R"(q\"b\\s\/n\nr\rt\tb\bf\f)", R"(\u00e9\u4e2d\ud83d\ude00\u0000)",
      "café 😀",
      R"(\ud800)",        // a high half alone
      R"(\ud800\u0041)",  // a high half with no low half after it
      R"(\udc00)",        // a low half alone
      R"(\u12g4)",        // not hex
      R"(\u12)",          // too few digits
      R"(\x)",            // not an escape
      "tab\there",        // a raw control byte
      "\xC3(",            // not UTF-8
  };
  // The padding is plain letters, so it makes the text long without affecting whether it is valid.
  // The body follows it at the very end, where a check that gave up early would miss it.
  const std::string padding(5 << 20, 'p');
  JsonObjectParser parser;
  for (const auto& body : bodies) {
    std::string shortLine = R"({"n":1,"text":")" + body + R"(","list":[2]})";
    std::string longLine = R"({"n":1,"text":")" + padding + body + R"(","list":[2]})";
    auto shortParsed = parser.parseObject(shortLine);
    auto longParsed = parser.parseObject(longLine);
    // The two verdicts are compared with each other, not with a stated one, so this test alone
    // does not say which bodies are valid. The assertion must come before the lines below, which
    // read both results.
    ASSERT_EQ(shortParsed.has_value(), longParsed.has_value()) << body;
    if (!shortParsed) continue;
    EXPECT_EQ(longParsed->find("text")->asString(), padding + shortParsed->find("text")->asString())
        << body;
    EXPECT_EQ(*longParsed->find("list"), Value(List{2}));
  }
}

TEST(JsonParse, LinesWithALongTextInOddPlaces) {
  const std::string text(5 << 20, 't');
  // This is ordinary content and has to come back unchanged, even from a line that also holds a
  // long text. The byte 0x7f is not below 0x20, so JSON allows it unescaped.
  const std::string marker = "\x7f\x7f-long-text-\x7f\x7f";
  struct Case {
    std::string line;
    std::optional<Map> expected;
  };
  std::string escapedLines;
  // Each round adds ten bytes of JSON text that decode to five: a, b, a newline and the two UTF-8
  // bytes of é. The 10 MiB of line text must therefore shrink to the 5 MiB built in the next loop.
  for (int i = 0; i < (1 << 20); ++i) escapedLines += R"(ab\n\u00e9)";
  std::string lines;
  for (int i = 0; i < (1 << 20); ++i) lines += "ab\né";
  const Case cases[] = {
      {R"({"a":")" + text + R"("})", Map{{"a", text}}},
      {R"({"a":")" + escapedLines + R"("})", Map{{"a", lines}}},  // thick with escapes
      {R"({"a":[1,{"b":")" + text + R"("}]})", Map{{"a", List{1, Map{{"b", text}}}}}},
      {R"({")" + text + R"(":1})", Map{{text, 1}}},         // a long key
      {R"({"a":")" + text + R"(","a":2})", Map{{"a", 2}}},  // dropped by a repeat
      {R"({"a":")" + text + R"(","m":")" + marker + R"("})", Map{{"a", text}, {"m", marker}}},
      {R"({"a":")" + text + R"(" "b":1})", std::nullopt},  // broken around it
      {R"([")" + text + R"("])", std::nullopt},            // not an object
      {R"({"a":")" + text + R"("}x)", std::nullopt},       // trailing text
      {R"({"a":")" + text, std::nullopt},                  // never closed
      {R"({"a":")" + text + "\\", std::nullopt},           // ends on an escape inside it
  };
  JsonObjectParser parser;
  for (const auto& c : cases) {
    std::string line = c.line;
    auto parsed = parser.parseObject(line);
    // Only the first 40 bytes of the line go into the message, as the whole would be megabytes.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.line.substr(0, 40);
    if (parsed) {
      EXPECT_TRUE(*parsed == *c.expected) << c.line.substr(0, 40);
    }
  }
}

struct WriteCase {
  Map message;
  std::optional<std::string> text;
};

// 30.0 is written as 30, so the text no longer shows that it was a double. Control bytes without a
// short escape take the four-digit form, while the slash and é pass unescaped. Non-finite numbers,
// text or keys that are not UTF-8, and raw bytes make the whole result nothing, even when nested
// in a list.
TEST(JsonWrite, CompactTextOrNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const WriteCase cases[] = {
      {Map{}, "{}"},
      {Map{{"a", 1}, {"b", true}, {"c", Value()}}, R"({"a":1,"b":true,"c":null})"},
      {Map{{"d", 0.1}, {"e", 30.0}, {"f", 1e300}, {"g", -0.5}},
       R"({"d":0.1,"e":30,"f":1e+300,"g":-0.5})"},
      {Map{{"s", "q\"b\\n\n\r\t\b\f\x01\x1f/é"}}, R"({"s":"q\"b\\n\n\r\t\b\f\u0001\u001f/é"})"},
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

struct PieceByPiece {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything and must write from
  // literals alone.
  void (*write)(JsonTextWriter&);
  std::optional<std::string> text;  // nothing when the writer must refuse
};

// The calls name no commas or colons; the writer has to place them from what was written before.
// In the nested case the comma before "b" follows a number, while the one before the empty list
// follows an empty object.
TEST(JsonTextWriter, SeparatorsAndChecksAsWriteJsonHasThem) {
  const PieceByPiece cases[] = {
      {"empty object",
       [](JsonTextWriter& j) {
         j.openObject();
         j.closeObject();
       },
       "{}"},
      {"nested",
       [](JsonTextWriter& j) {
         j.openObject();
         j.key("ops");
         j.openList();
         j.openObject();
         j.key("a");
         j.integer(-7);
         j.key("b");
         j.boolean(false);
         j.closeObject();
         j.openObject();
         j.closeObject();
         j.openList();
         j.closeList();
         j.string("q\"\n");
         j.closeList();
         j.key("v");
         // A whole value may be written in the middle of piecewise output and must join up with
         // its neighbours like any other piece.
         j.value(Map{{"x", List{1, "y"}}, {"z", Value()}});
         j.key("e");
         j.openList();
         j.closeList();
         j.closeObject();
       },
       R"({"ops":[{"a":-7,"b":false},{},[],"q\"\n"],"v":{"x":[1,"y"],"z":null},"e":[]})"},
      {"text not UTF-8",
       [](JsonTextWriter& j) {
         j.openObject();
         j.key("s");
         // The failure has to last: closing the object afterwards is accepted as a call, but ok()
         // must still be false at the end.
         j.string("\xFF");
         j.closeObject();
       },
       std::nullopt},
      {"key not UTF-8",
       [](JsonTextWriter& j) {
         j.openObject();
         j.key("\xC0");
         j.integer(1);
         j.closeObject();
       },
       std::nullopt},
      {"value JSON cannot hold",
       [](JsonTextWriter& j) {
         j.openList();
         j.value(List{std::numeric_limits<double>::infinity()});
         j.closeList();
       },
       std::nullopt},
      {"a failed part taken back",
       [](JsonTextWriter& j) {
         j.openList();
         j.integer(1);
         // The mark is taken after the 1 and before the object. Going back to it has to undo three
         // things: the text written since, the object left open, and the failure. Only then does
         // the 2 get its comma and the list close as [1,2].
         JsonTextWriter::Mark before = j.mark();
         j.openObject();
         j.key("s");
         j.string("\xFF");
         j.rewind(before);
         j.integer(2);
         j.closeList();
       },
       "[1,2]"},
  };
  for (const auto& c : cases) {
    std::string text;
    JsonTextWriter json(text);
    c.write(json);
    EXPECT_EQ(json.ok() ? std::optional(text) : std::nullopt, c.text) << c.name;
  }
}

struct Pieces {
  std::vector<std::string> list;
  // The sink holds a pointer to this object, which must therefore stay in place while the sink is
  // in use. Each piece is copied, since a view need not stay valid after the call, and returning
  // true asks for more.
  JsonSink sink() {
    return [this](std::string_view piece) {
      list.emplace_back(piece);
      return true;
    };
  }
  std::string joined() const {
    std::string all;
    for (const auto& p : list) all += p;
    return all;
  }
};

TEST(JsonWriteLine, SmallLinesComeInOnePieceLongOnesJoinToTheSameText) {
  std::string longText(300'000, 'a');
  // Positions 0 and 70'000 get a quote, 17 and 150'001 a newline, and 299'999, the last byte, gets
  // the control byte 1. Escapes thus fall at both ends of the text as well as between long plain
  // runs.
  for (size_t at : {0, 17, 70'000, 150'001, 299'999}) longText[at] = "\"\n\\\x01"[at % 4];
  const Map cases[] = {
      Map{{"ok", true}, {"req", 7}},
      Map{{"content", longText}, {"after", List{1, "x"}}},
      Map{{"a", std::string(20'000, '\n')}, {"b", std::string(40'000, 'b')}},
  };
  for (const auto& message : cases) {
    Pieces pieces;
    ASSERT_TRUE(writeJsonLine(message, pieces.sink()));
    EXPECT_EQ(pieces.joined(), *writeJson(message) + "\n");
    // Only the short line, 19 bytes and its newline, is held to a single piece. For the long ones
    // the number of pieces is left open and just the joined text counts.
    if (writeJson(message)->size() < 1000) {
      EXPECT_EQ(pieces.list.size(), 1u);
    }
  }
}

TEST(JsonWriteLine, AnUnwritableMessageHandsOverNothing) {
  // The bad value comes after a long text that would otherwise already be out.
  Map message{{"content", std::string(1 << 20, 'x')}, {"bad", "\xFF"}};
  Pieces pieces;
  // Refusal is all or nothing: the message has to be found writable before the first piece goes
  // out, because a piece handed to the sink cannot be taken back.
  EXPECT_FALSE(writeJsonLine(message, pieces.sink()));
  EXPECT_TRUE(pieces.list.empty());
}

TEST(JsonWriteLine, ASinkThatSaysStopGetsNothingMore) {
  // Long runs go out as pieces of their own: several pieces, then more text.
  Map message{{"a", std::string(100'000, 'a')}, {"b", std::string(100'000, 'b')}, {"c", 1}};
  for (size_t stopAt : {0, 1, 2}) {
    std::vector<std::string> pieces;
    JsonSink sink = [&](std::string_view piece) {
      pieces.emplace_back(piece);
      // The size already includes the current piece. With stopAt 0 the first call returns false
      // and one piece arrives; with 2 the third call does, and three arrive.
      return pieces.size() <= stopAt;
    };
    // The result is true even though the sink cut the line short: it tells that the message could
    // be written, not that all of it was delivered.
    EXPECT_TRUE(writeJsonLine(message, sink));
    EXPECT_EQ(pieces.size(), stopAt + 1) << "stop after piece " << stopAt;
  }
}

TEST(JsonWrite, DoublesRoundTrip) {
  JsonObjectParser parser;
  // The list includes the largest finite double and the smallest positive one, 5e-324. The
  // comparison is exact, so the text must carry enough digits to give back the very same value.
  for (double d : {0.1, 1.0 / 3, 123456.789e-20, 1.7976931348623157e308, 5e-324, 1500.25}) {
    auto text = writeJson(Map{{"d", d}});
    ASSERT_TRUE(text);
    auto back = parser.parseObject(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->find("d")->numberAsDouble(), d) << *text;
  }
}

// Numbers the parser cannot hold natively come back as the text they were,
// wherever they stand; the marker that stands in for them while the line is
// parsed never leaks out, even when a text looks like one.
TEST(JsonParse, WideNumbersKeepTheirText) {
  const std::string cases[] = {
      "18446744073709551616",
      "-9223372036854775809",
      "123456789012345678901234567890123456789012345678901234567890",
      "1e400",
      "-1.5E+999",
      "0.1e99999",
  };
  JsonObjectParser parser;
  for (const std::string& number : cases) {
    // The number stands both as a member and in a list, next to a string that decodes to the
    // look-alike marker. That string goes in with an escaped 0x7f but is written back with the raw
    // byte, so output and input differ there.
    std::string line =
        R"({"n":)" + number + R"(,"l":[)" + number + R"(,"\u007f-wide-number-0"],"i":7})";
    auto m = parser.parseObject(line);
    ASSERT_TRUE(m) << number;
    EXPECT_EQ(*m->find("n"), Value(NumberText{number}));
    EXPECT_EQ(*m->find("l"), Value(List{NumberText{number}, "\x7f-wide-number-0"}));
    EXPECT_EQ(*m->find("i"), Value(7));
    EXPECT_EQ(*writeJson(*m),
              R"({"n":)" + number + R"(,"l":[)" + number + ",\"\x7f-wide-number-0\"],\"i\":7}");
  }
}

// An integer is wide below -2^63 or above 2^64-1, any other number when it overflows a double.
// Underflow does not count, so 1e-400 is not wide. Text that is no number is not wide either,
// however large its leading part, as in 1e400x.
TEST(JsonNumber, GrammarAndWidth) {
  struct Case {
    const char* text;
    bool number;
    bool wide;
  };
  const Case cases[] = {
      {"0", true, false},
      {"-0", true, false},
      {"9223372036854775807", true, false},
      {"18446744073709551615", true, false},
      {"18446744073709551616", true, true},
      {"-9223372036854775808", true, false},
      {"-9223372036854775809", true, true},
      {"1e308", true, false},
      {"1e309", true, true},
      {"1e-400", true, false},
      {"1.5", true, false},
      {"01", false, false},
      {"1.", false, false},
      {".5", false, false},
      {"+1", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"-", false, false},
      {"", false, false},
      {"1e400x", false, false},
      {"--1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isJsonNumber(c.text), c.number) << c.text;
    EXPECT_EQ(isWideNumber(c.text), c.wide) << c.text;
  }
}

// The text goes into the output unquoted, so it must match the number grammar in full. Otherwise
// "1,2" or "1}" would change the structure around it.
TEST(JsonWrite, NumberTextMustBeANumber) {
  EXPECT_EQ(writeJson(Map{{"n", NumberText{"1e400"}}}), R"({"n":1e400})");
  for (const char* bad : {"", "1e", "NaN", "1,2", "1}"})
    EXPECT_FALSE(writeJson(Map{{"n", NumberText{bad}}})) << bad;
}

// Every byte value at every place of a block and its tail: the scan stops at
// exactly the quotes, backslashes and control bytes, never at UTF-8 bytes.
TEST(JsonSpecialBytes, TheScanStopsAtExactlyTheSpecialBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    // The range test uses the int, not the char: where char is signed, bytes from 0x80 up are
    // negative and would pass as below 0x20.
    bool special = byte < 0x20 || c == '"' || c == '\\';
    // 41 is not a multiple of 8, 16 or 32, so a scan in blocks of such a size has a tail left to
    // cover.
    for (size_t at = 0; at < 41; ++at) {
      std::string text(41, 'a');
      text[at] = c;
      // Starting right on the byte must find it there, not one further on. With no special byte
      // the scan answers the text's size.
      for (size_t from : {size_t{0}, at}) {
        SCOPED_TRACE(::testing::Message() << "byte " << byte << " at " << at << " from " << from);
        EXPECT_EQ(nextJsonSpecialByte(text, from), special ? at : text.size());
      }
    }
  }
}

}  // namespace
}  // namespace ck
