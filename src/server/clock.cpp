#include "server/clock.h"

namespace ck::server {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

Clock& systemClock() {
  // Never destroyed: threads still running as the process exits may use it.
  static SystemClock* const clock = new SystemClock;
  return *clock;
}

}  // namespace ck::server
