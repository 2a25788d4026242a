// The cut by user-perceived characters at its edges; the 600-character cut of
// error details covers the cluster kinds.
#include "base/graphemes.h"

#include <gtest/gtest.h>

#include <string>

namespace ck {
namespace {

TEST(FirstGraphemes, Edges) {
  const std::string flagDE = "🇩🇪";
  const std::string flagFR = "🇫🇷";
  struct Case {
    const char* name;
    std::string text;
    size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"empty text", "", 3, ""},
      {"count zero", "abc", 0, ""},
      {"shorter than the count", "ab", 3, "ab"},
      {"combining mark stays with its base", "e\xCC\x81z", 1, "e\xCC\x81"},
      {"a leading combining mark is a character of its own",
       "\xCC\x81"
       "ab",
       2,
       "\xCC\x81"
       "a"},
      // Bytes that are not UTF-8 count one by one, and the text after them is
      // cut as if it stood alone.
      {"stray bytes",
       "\xFF\xFE"
       "ab",
       3,
       "\xFF\xFE"
       "a"},
      {"flag after a stray byte", flagDE + "\xFF" + flagFR + "x", 3, flagDE + "\xFF" + flagFR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstGraphemes(c.text, c.count), c.expected);
  }
}

}  // namespace
}  // namespace ck
