// A clock that stands still until the test moves it, for token expiry.
#pragma once

#include <atomic>
#include <chrono>

#include "server/clock.h"

namespace ck::testing {

class FakeClock final : public server::Clock {
 public:
  TimePoint now() const override { return now_.load(); }
  void advance(std::chrono::seconds by) { now_.store(now_.load() + by); }

 private:
  // Read by server threads while the test moves it.
  std::atomic<TimePoint> now_{TimePoint(std::chrono::hours(24 * 365 * 56))};
};

}  // namespace ck::testing
