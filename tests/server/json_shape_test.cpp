// The scan that refuses a body too deep or too full before it is parsed:
// what it counts, and what inside strings it must not.
#include "server/json_shape.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace ck::server {
namespace {

struct Shape {
  std::string name;
  std::string text;
  JsonShapeFault fault;
};

class JsonShape : public ::testing::TestWithParam<Shape> {};

// At most 3 levels and 6 items.
TEST_P(JsonShape, FindsTheFirstLimitPassed) {
  EXPECT_EQ(jsonShapeFault(GetParam().text, {3, 6}), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonShape,
    ::testing::Values(Shape{"three levels", R"({"a":[{"b":1}]})", JsonShapeFault::kNone},
                      Shape{"four levels", R"({"a":[{"b":[1]}]})", JsonShapeFault::kTooDeep},
                      Shape{"levels closed again", R"([[1],{"c":{}}])", JsonShapeFault::kNone},
                      Shape{"six items", "[1,2,3,4,5,6]", JsonShapeFault::kNone},
                      Shape{"seven items", "[1,2,3,4,5,6,7]", JsonShapeFault::kTooManyItems},
                      Shape{"brackets and commas in strings", R"(["[[[[,,,,", "{{{{,,,"])",
                            JsonShapeFault::kNone},
                      Shape{"escaped quotes stay in the string", R"(["a\"[[[[,,,,", "b\\"])",
                            JsonShapeFault::kNone},
                      Shape{"an escaped backslash ends before the quote", R"(["a\\",[[[1]]]])",
                            JsonShapeFault::kTooDeep},
                      Shape{"unterminated string", R"(["[[[[)", JsonShapeFault::kNone}),
    testing::CaseName());

}  // namespace
}  // namespace ck::server
