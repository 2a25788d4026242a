/*
 * Serves the system's wall clock through one shared object, made on first use.
 */
#include "server/clock.h"

namespace ck::server {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace ck::server
