/*
 * Events record their times under mutex_ and wake the waiting thread, which works out the due time
 * afresh on every pass.
 */
#include "host/exit_timer.h"

#include <algorithm>

namespace ck {
namespace {

// How often a stuck output is looked at again once the input has ended: the
// writer does not report, so its state is read.
constexpr auto kRecheck = std::chrono::milliseconds(100);

}  // namespace

ExitTimer::ExitTimer(Clock::duration delay, OutputProbe outputWaitingSince)
    : delay_(delay), outputWaitingSince_(std::move(outputWaitingSince)) {}

void ExitTimer::inputEnded() {
  MutexLock lock(mutex_);
  inputEndedAt_ = Clock::now();
  wake_.notifyAll();
}

void ExitTimer::requestsHandedOn() {
  MutexLock lock(mutex_);
  handedOnAt_ = Clock::now();
  wake_.notifyAll();
}

void ExitTimer::endNow() {
  MutexLock lock(mutex_);
  now_ = true;
  wake_.notifyAll();
}

std::optional<ExitTimer::Clock::time_point> ExitTimer::dueAt() const {
  // Earlier than any clock reading, so the wait ends at once.
  if (now_) return Clock::time_point::min();
  std::optional<Clock::time_point> due;
  if (handedOnAt_) due = *handedOnAt_ + delay_;
  if (!inputEndedAt_) return due;
  if (auto stuckSince = outputWaitingSince_()) {
    // With a delay of 5, input ended at 10 and output stuck since 12, this gives 17; stuck since
    // 3, it gives 15. The earlier of this and the normal due time wins.
    Clock::time_point stuckDue = std::max(*inputEndedAt_, *stuckSince) + delay_;
    due = due ? std::min(*due, stuckDue) : stuckDue;
  }
  return due;
}

void ExitTimer::waitUntilDue() {
  MutexLock lock(mutex_);
  for (;;) {
    std::optional<Clock::time_point> due = dueAt();
    Clock::time_point now = Clock::now();
    if (due && now >= *due) return;
    // The output probe plays no part before the input ends, so no polling is needed yet.
    if (!inputEndedAt_) {
      wake_.wait(mutex_);
    } else {
      wake_.waitUntil(mutex_, due ? std::min(*due, now + kRecheck) : now + kRecheck);
    }
  }
}

}  // namespace ck
