// Wire milliseconds and dates: a fetched time stamp goes back out unchanged
// over the whole range the header promises.
#include "cloud/web/wire_timestamp.h"

#include <gtest/gtest.h>

#include <random>

namespace ck::cloud::web {
namespace {

TEST(WireTimestamp, MillisecondsSurviveTheTripThroughADate) {
  constexpr int64_t kBound = (int64_t{1} << 51) - 1;
  std::vector<int64_t> cases = {0,      1,      -1, 999, -999, 1700000000123, -62135596800000,
                                kBound, -kBound};
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<int64_t> anywhere(-kBound, kBound);
  for (int i = 0; i < 100000; ++i) cases.push_back(anywhere(random));
  for (int64_t milliseconds : cases)
    ASSERT_EQ(wireMilliseconds(dateFromWireMilliseconds(milliseconds)), milliseconds);
}

}  // namespace
}  // namespace ck::cloud::web
