// What the JSON-safe conversion keeps, turns into Base64, and drops.
#include "base/json_safe.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/json_line.h"

namespace ck {
namespace {

struct SafeCase {
  const char* name;
  Map input;
  Map expected;
};

// A value with no JSON form loses its key in a map but turns into null in a list, so the elements
// after it keep their index: in the list of "s", a date and 3, the 3 is still third.
TEST(JsonSafe, ConvertsEveryKind) {
  const SafeCase cases[] = {
      {"null survives", Map{{"a", Value()}}, Map{{"a", Value()}}},
      {"date in a map drops its key", Map{{"d", Date{1}}, {"s", "x"}}, Map{{"s", "x"}}},
      {"other object drops its key", Map{{"o", Other{"ref"}}}, Map{}},
      {"date in a list becomes null", Map{{"l", List{"s", Date{1}, 3}}},
       Map{{"l", List{"s", Value(), 3}}}},
      {"empty bytes become an empty string", Map{{"b", Bytes{""}}}, Map{{"b", ""}}},
      {"bytes in a list become Base64", Map{{"l", List{Bytes{"abcd"}}}},
       Map{{"l", List{"YWJjZA=="}}}},
      {"booleans stay booleans and integers stay integers", Map{{"t", true}, {"one", 1}},
       Map{{"t", true}, {"one", 1}}},
      {"deep bytes", Map{{"a", Map{{"b", Map{{"c", Bytes{std::string("\xFF\x00\x01", 3)}}}}}}},
       Map{{"a", Map{{"b", Map{{"c", "/wAB"}}}}}}},
      {"empty containers", Map{{"m", Map{}}, {"l", List{}}}, Map{{"m", Map{}}, {"l", List{}}}},
      {"list of lists", Map{{"l", List{List{1, Date{2}}, List{}}}},
       Map{{"l", List{List{1, Value()}, List{}}}}},
  };
  // The whole map is compared, so a key that should have been dropped shows up as a failure too.
  for (const auto& c : cases) EXPECT_EQ(jsonSafeDict(c.input), c.expected) << c.name;
}

TEST(JsonSafe, NothingIsNothingAndNonFiniteNumbersPass) {
  EXPECT_FALSE(jsonSafeValue(std::nullopt));
  // NaN is unequal to itself, so it is checked with isnan rather than against an expected Value.
  // The conversion lets it through; writeJson refuses it later.
  auto nan = jsonSafeValue(Value(std::nan("")));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->asDouble()));
}

}  // namespace
}  // namespace ck
