// The server's source of the current time, a seam so that tests can move
// token and link expiry forward without waiting.
#pragma once

#include <chrono>

namespace ck::server {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The system's wall clock.
Clock& systemClock();

}  // namespace ck::server
