// The hint a fetch reads ahead from a changes/zone answer: the next page's
// token and whether one is coming, or nothing whenever the text does not show
// them plainly.
#include "cloud/web/page_mark.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ck::cloud::web {
namespace {

TEST(PageMarkReader, ReadsTheTokenAndMoreComingOrNothing) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> token;  // nothing: no mark
    bool moreComing;
  };
  const Case cases[] = {
      {"more to come", R"({"zones": [{"records": [{"x": "}]"}], "syncToken": "t1",
          "moreComing": true}]})",
       "t1", true},
      {"the last page", R"({"zones": [{"syncToken": "t2", "moreComing": false, "records": []}]})",
       "t2", false},
      {"keys in another order", R"({"zones": [{"moreComing": true, "syncToken": "t3"}]})", "t3",
       true},
      {"no moreComing", R"({"zones": [{"records": [], "syncToken": "t"}]})", std::nullopt, false},
      {"a zone's error", R"({"zones": [{"serverErrorCode": "ZONE_NOT_FOUND"}]})", std::nullopt,
       false},
      {"a token that is no string", R"({"zones": [{"syncToken": 5, "moreComing": true}]})",
       std::nullopt, false},
      {"no zones", R"({"zones": []})", std::nullopt, false},
      {"not JSON", "<html>", std::nullopt, false},
      {"cut short", R"({"zones": [{"syncToken": "t4", "moreCom)", std::nullopt, false},
      {"empty", "", std::nullopt, false},
  };
  PageMarkReader reader;  // one reader for all, as a fetch uses it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PageMark> mark = reader.read(c.body);
    ASSERT_EQ(mark.has_value(), c.token.has_value());
    if (!mark) continue;
    EXPECT_EQ(mark->syncToken, *c.token);
    EXPECT_EQ(mark->moreComing, c.moreComing);
  }
}

}  // namespace
}  // namespace ck::cloud::web
