// The line transport as a host sees it: the built helper behind real pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/environment_names.h"
#include "build_config.h"
#include "support/case_name.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

// Starts the built helper with --no-cloudkit as a child process, writes raw bytes to its input and
// checks what comes back and how it exits. A table of inputs and expected replies drives one
// parameterized test, which lets the helper finish, cuts its output at each LF and compares the
// lines in order. The tests after it cover what a table row does not: the time of the exit, a
// reader that goes away, very long lines and the state directory. Each test starts its own helper,
// so no state passes between them.
struct TransportCase {
  const char* name;
  std::string input;
  std::vector<std::string> expected;  // JSON objects, compared as messages
};

// Has no closing brace, so it is not JSON by itself: helloWith adds the req member, if there is
// one, and the brace.
const std::string kHello =
    R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.app.corvantis.notes","zone":"Corvantis","protocolOnly":true,"helperVersion":")" +
    std::string(CK_VERSION) + R"(","backend":"protocolOnly")";
const std::string kBadJson = R"({"ok":false,"error":"bad-json"})";

// reqMember is either empty, for a request that had no req, or a whole member with its leading
// comma. The text is spliced in as it stands, so escapes must already be in JSON form.
std::string helloWith(const std::string& reqMember) { return kHello + reqMember + "}"; }

// Replies are listed one per non-blank input line, in input order. A request broken by an LF
// therefore expects two bad-json replies, one for each half, and the row of blank lines expects an
// empty list.
std::vector<TransportCase> transportCases() {
  // Some literals are split in two because a \x escape takes in every hex digit that follows: \xC0
  // directly before b would be read as one longer escape. The row with the NUL byte gives its
  // length, 15 bytes of request plus NUL plus LF = 17, because a plain C string would end at the
  // NUL.
  return {
      {"blank lines give nothing", "\n   \n\t\t\n \xC2\xA0\xE3\x80\x80\n", {}},
      {"every non-object top level is bad-json",
       "[]\n[1]\n3\n\"s\"\ntrue\nfalse\nnull\n",
       {kBadJson, kBadJson, kBadJson, kBadJson, kBadJson, kBadJson, kBadJson}},
      {"text after a request", "{\"cmd\":\"hello\"} x\n", {kBadJson}},
      {"two requests on one line", "{\"cmd\":\"hello\"}{\"cmd\":\"hello\"}\n", {kBadJson}},
      {"a request split over two lines", "{\"cmd\":\n\"hello\"}\n", {kBadJson, kBadJson}},
      {"tab before, spaces after",
       "\t{\"cmd\":\"hello\",\"req\":1}   \n",
       {helloWith(",\"req\":1")}},
      {"leading no-break space",
       "\xC2\xA0{\"cmd\":\"hello\",\"req\":1}\n",
       {helloWith(",\"req\":1")}},
      {"vertical tab is not trimmed", "\v{\"cmd\":\"hello\"}\n", {kBadJson}},
      {"CR LF ends a line",
       "{\"cmd\":\"hello\",\"req\":1}\r\n{\"cmd\":\"hello\",\"req\":2}\r\n",
       {helloWith(",\"req\":1"), helloWith(",\"req\":2")}},
      {"last line without LF", "{\"cmd\":\"hello\",\"req\":3}", {helloWith(",\"req\":3")}},
      {"empty object",
       "{}\n",
       {R"({"ok":false,"error":"unknown-cmd","commands":["hello","pull","push","reset"]})"}},
      {"invalid UTF-8 inside a string",
       "{\"cmd\":\"hello\",\"req\":\"a\xFF\xC0"
       "b\"}\n",
       {helloWith(",\"req\":\"a\xEF\xBF\xBD\xEF\xBF\xBD"
                  "b\"")}},
      {"nesting beyond the parser's limit", std::string(5000, '[') + "\n", {kBadJson}},
      {"deep request object",
       "{\"cmd\":\"hello\",\"req\":" + std::string(3000, '[') + std::string(3000, ']') + "}\n",
       {kBadJson}},
      {"broken escape", "{\"cmd\":\"hello\",\"req\":\"\\x\"}\n", {kBadJson}},
      // A lone surrogate escape becomes U+FFFD, as raw invalid bytes do.
      {"lone surrogates",
       "{\"cmd\":\"hello\",\"req\":\"\\ud800\"}\n"
       "{\"cmd\":\"hello\",\"req\":\"\\udc00\"}\n"
       "{\"cmd\":\"hello\",\"req\":\"\\ud800\\u0041\"}\n"
       "{\"cmd\":\"hello\",\"req\":\"x\\uDC00\\uD83D\"}\n"
       "{\"cmd\":\"hello\",\"req\":\"\xED\xA0\x80\"}\n",  // one encoded in UTF-8
       {helloWith(",\"req\":\"\xEF\xBF\xBD\""), helloWith(",\"req\":\"\xEF\xBF\xBD\""),
        helloWith(",\"req\":\"\xEF\xBF\xBD"
                  "A\""),
        helloWith(",\"req\":\"x\xEF\xBF\xBD\xEF\xBF\xBD\""),
        helloWith(",\"req\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"")}},
      {"surrogate pairs and escaped backslashes stay as they are",
       "{\"cmd\":\"hello\",\"req\":\"\\uD83D\\ude00\"}\n"
       "{\"cmd\":\"hello\",\"req\":\"\\\\ud800\"}\n"
       "{\"cmd\":\"hello\",\"req\":\"\\\\\\ud800\"}\n",
       {helloWith(",\"req\":\"\xF0\x9F\x98\x80\""), helloWith(",\"req\":\"\\\\ud800\""),
        helloWith(",\"req\":\"\\\\\xEF\xBF\xBD\"")}},
      {"numbers beyond double and 64-bit range come back exactly",
       "{\"cmd\":\"hello\",\"req\":1e400}\n"
       "{\"cmd\":\"hello\",\"req\":-1E+400}\n"
       "{\"cmd\":\"hello\",\"req\":123456789012345678901234567890}\n"
       "{\"cmd\":\"hello\",\"req\":9223372036854775807}\n"
       "{\"cmd\":\"hello\",\"req\":9223372036854775808}\n"
       "{\"cmd\":\"hello\",\"req\":[18446744073709551615]}\n"
       "{\"cmd\":\"hello\",\"req\":18446744073709551616}\n"
       "{\"cmd\":\"hello\",\"req\":-9223372036854775809}\n"
       "{\"cmd\":\"hello\",\"req\":{\"a\":[1,\"x 1e400\",99999999999999999999999.5e999]}}\n",
       {helloWith(",\"req\":1e400"), helloWith(",\"req\":-1E+400"),
        helloWith(",\"req\":123456789012345678901234567890"),
        helloWith(",\"req\":9223372036854775807"), helloWith(",\"req\":9223372036854775808"),
        helloWith(",\"req\":[18446744073709551615]"), helloWith(",\"req\":18446744073709551616"),
        helloWith(",\"req\":-9223372036854775809"),
        helloWith(",\"req\":{\"a\":[1,\"x 1e400\",99999999999999999999999.5e999]}")}},
      {"wide numbers where JSON has none stay bad-json",
       "{\"cmd\":\"hello\",1e400:1}\n"
       "{\"cmd\":\"hello\",\"req\":01e400}\n"
       "{\"cmd\":\"hello\",\"req\":1e400 1}\n"
       "{\"cmd\":\"hello\",\"req\":1e400e5}\n"
       "{\"cmd\":\"hello\",\"req\":-}\n",
       {kBadJson, kBadJson, kBadJson, kBadJson, kBadJson}},
      {"byte-order mark",
       "\xEF\xBB\xBF{\"cmd\":\"hello\",\"req\":1}\n"
       "\xEF\xBB\xBF\n"
       "{\"cmd\":\"hello\",\"req\":\"\xEF\xBB\xBF\"}\n",
       {kBadJson, kBadJson, helloWith(",\"req\":\"\xEF\xBB\xBF\"")}},
      {"NUL byte inside a line", std::string("{\"cmd\":\"hello\"}\0\n", 17), {kBadJson}},
      {"escaped NUL survives",
       "{\"cmd\":\"hello\",\"req\":\"a\\u0000b\"}\n",
       {helloWith(",\"req\":\"a\\u0000b\"")}},
      {"lines keep being read after bad ones",
       "nope\n{\"cmd\":\"hello\"}\n",
       {kBadJson, helloWith("")}},
  };
}

class TransportTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportTest, RepliesAsExpected) {
  const TransportCase& c = GetParam();
  HelperProcess helper({"--no-cloudkit"});
  helper.write(c.input);
  std::string rest;
  // rest is read up to the helper's exit, so a reply too many is caught by the count below as
  // surely as one too few.
  ASSERT_EQ(helper.finish(&rest), 0);
  std::vector<std::string> lines;
  // Cuts at each LF and steps past it: "ab\ncd\n" gives "ab", then at = 3 gives "cd", then at = 6
  // ends the loop. Empty output gives no lines. Output whose last line has no LF fails here
  // instead of passing as a reply.
  for (size_t at = 0; at < rest.size();) {
    size_t nl = rest.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << "output ends inside a line";
    lines.push_back(rest.substr(at, nl - at));
    at = nl + 1;
  }
  // Must stop the test on a mismatch, since the loop below uses the index of a line to read
  // c.expected.
  ASSERT_EQ(lines.size(), c.expected.size()) << rest;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto got = parseLine(lines[i]);
    ASSERT_TRUE(got) << lines[i];
    EXPECT_EQ(*got, obj(c.expected[i])) << lines[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, TransportTest, ::testing::ValuesIn(transportCases()), CaseName());

TEST(TransportExit, EndsTwoSecondsAfterInputEndsWithStatusZero) {
  // Taken before the helper starts, so the measured time also includes its startup.
  auto start = std::chrono::steady_clock::now();
  HelperProcess helper({"--no-cloudkit"});
  std::string rest;
  EXPECT_EQ(helper.finish(&rest), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(rest, "");
  // Only a lower bound, with 100 ms of slack under the two seconds, so a slow machine cannot fail
  // it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
}

TEST(TransportExit, AHostThatStopsReadingDoesNotEndTheHelperEarly) {
  HelperProcess helper({"--no-cloudkit"});
  // Comes before the first write, so that no reply ever finds a reader.
  helper.closeOutput();
  // Replies to a closed pipe: more than the pipe could ever hold.
  helper.write(R"({"cmd":"hello","req":")" + std::string(1 << 20, 'x') + "\"}\n");
  // A second request after the reply that could not be delivered. On POSIX a write to a pipe
  // without a reader raises SIGPIPE, which by default ends the process, so status 0 below means
  // the helper outlived it.
  helper.write(R"({"cmd":"hello"})"
               "\n");
  EXPECT_EQ(helper.finish(), 0);
}

TEST(TransportExit, RepliesComeBeforeTheExitAndEachLineIsWhole) {
  HelperProcess helper({"--no-cloudkit"});
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "{\"cmd\":\"hello\",\"req\":" + std::to_string(i) + "}\n";
  helper.write(input);
  auto lines = helper.readLines(2000);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto got = parseLine(lines[i]);
    ASSERT_TRUE(got) << lines[i];
    // req is the request's index, so a lost, repeated or reordered reply shows up: without reply
    // 7, lines[7] would carry 8.
    EXPECT_EQ(*got->find("req"), Value(static_cast<int64_t>(i)));
  }
  EXPECT_EQ(helper.finish(), 0);
}

TEST(TransportLongLines, TensOfMegabytesInOneRequest) {
  HelperProcess helper({"--no-cloudkit"});
  // Escapes throughout, so that the text is decoded and encoded again on its way.
  const std::string rawUnit = std::string(1000, 'x') + R"(\n\"\\\u00e9\/)";
  // What rawUnit decodes to. Its five escapes take 14 bytes raw and 6 decoded, é being two bytes
  // in UTF-8, so a unit is 1014 bytes in body and 1006 here.
  const std::string decodedUnit = std::string(1000, 'x') + "\n\"\\é/";
  std::string body, expected;
  // Both strings grow by whole units in step, which the offset arithmetic below relies on.
  while (body.size() < (30 << 20)) {
    body += rawUnit;
    expected += decodedUnit;
  }
  // A lone lead byte in the run of x: repaired, not refused.
  const size_t at = 12345;
  // The byte after it is an x, not a continuation byte, so the sequence is invalid. The index must
  // fall in the first 1000 bytes of a unit: 12345 % 1014 = 177 does.
  body[at] = '\xC3';
  // Maps the raw offset to the decoded one: 12345 / 1014 = 12 whole units, so 12 * 1006 + 177 =
  // 12249. One x there gives way to the three bytes of U+FFFD.
  expected.replace(at / rawUnit.size() * decodedUnit.size() + at % rawUnit.size(), 1,
                   "\xEF\xBF\xBD");
  helper.write("{\"cmd\":\"hello\",\"req\":\"" + body + "\"}\n{\"cmd\":\"hello\",\"req\":2}\n");
  auto first = helper.readLine(std::chrono::seconds(30));
  ASSERT_TRUE(first);
  auto reply = parseLine(*first);
  ASSERT_TRUE(reply);
  // EXPECT_EQ would print both strings on a mismatch, some 30 MB each.
  EXPECT_TRUE(reply->find("req")->asString() == expected);
  auto second = helper.readLine();
  ASSERT_TRUE(second);
  // The short request behind the long one shows that reading picks up again at the right byte.
  EXPECT_EQ(*parseLine(*second)->find("req"), Value(2));
}

TEST(TransportLongLines, HundredMegabyteLinesGetOneReplyEach) {
  HelperProcess helper({"--no-cloudkit"});
  // 104857600 opening braces on one line, which must give a single bad-json and not one reply per
  // piece read.
  std::string garbage(100 << 20, '{');
  // Valid JSON with an unknown command: the reply carries req and the error but not pad, so it
  // stays short.
  std::string request =
      "{\"cmd\":\"nope\",\"req\":1,\"pad\":\"" + std::string(100 << 20, 'p') + "\"}";
  helper.write(garbage + "\n" + request + "\n");
  auto lines = helper.readLines(2, std::chrono::seconds(120));
  // Guards the two index accesses below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(*parseLine(lines[0]), obj(kBadJson));
  EXPECT_EQ(*parseLine(lines[1]), obj(R"({"req":1,"ok":false,"error":"unknown-cmd",
                                            "commands":["hello","pull","push","reset"]})"));
  EXPECT_EQ(helper.finish(), 0);
}

TEST(TransportStartup, StateDirFromTheEnvironmentIsCreatedWithItsParents) {
  TempDir dir;
  std::string nested = dir.path() + "/a/b/c";
  // None of a, b and c exists yet, and no request is sent, so starting the helper is enough to
  // create them. dir is declared first and so outlives the helper.
  HelperProcess helper({"--no-cloudkit"}, {{kStateDirVariable, nested}});
  EXPECT_EQ(helper.finish(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(nested));
}

}  // namespace
}  // namespace ck::testing
