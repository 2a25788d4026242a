// Line text before parsing: UTF-8 repair by maximal subparts, then trimming of
// space separators and tabs.
#include <gtest/gtest.h>

#include "host/line_trim.h"
#include "host/utf8_repair.h"

namespace ck {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Repair, OneReplacementPerMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain é😀", "plain é😀"},
      // The Unicode standard's own example.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"\xC0\xAF", R + R},                  // overlong lead bytes are never valid
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98", R},                  // truncated at the end
      {"\xE2\x82x", R + "x"},               // truncated before an ASCII byte
      {"\xFF\xFE", R + R},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    repairUtf8(text);
    EXPECT_EQ(text, out);
  }
}

TEST(LineTrim, SpaceSeparatorsAndTabsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t{} \t", "{}"},
      {"\xC2\xA0{}\xE3\x80\x80", "{}"},      // no-break and ideographic space
      {"\xE2\x80\x83{}\xE2\x80\xAF", "{}"},  // em space, narrow no-break space
      {"\v{}\f", "\v{}\f"},                  // not space separators
      {"\r{}", "\r{}"},
      {"\xE2\x80\x8B{}", "\xE2\x80\x8B{}"},  // zero width space is a format character
      {"{ a b }", "{ a b }"},
      {" \t \xC2\xA0", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    trimSpaceSeparatorsAndTabs(text);
    EXPECT_EQ(text, out) << in;
  }
}

}  // namespace
}  // namespace ck
