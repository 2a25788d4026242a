// When the process ends. Normally `delay` after the main loop has taken every
// request read before the end of input; at once on a termination signal; and,
// so that a host that stopped reading cannot keep the helper alive, `delay`
// after the end of input once the output has been stuck that long. It keeps
// its own clock on a thread of its own: the main loop may be the one stuck.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/mutex.h"

namespace ck {

class ExitTimer {
 public:
  using Clock = std::chrono::steady_clock;
  // Since when the output has made no progress; nothing while it is idle.
  using OutputProbe = std::function<std::optional<Clock::time_point>()>;

  ExitTimer(Clock::duration delay, OutputProbe outputWaitingSince);

  void inputEnded() EXCLUDES(mutex_);        // on the reader's thread, at the end of input
  void requestsHandedOn() EXCLUDES(mutex_);  // on the main loop, after the last request
  void endNow() EXCLUDES(mutex_);            // on a termination signal

  // Returns once the exit is due.
  void waitUntilDue() EXCLUDES(mutex_);

 private:
  std::optional<Clock::time_point> dueAt() const REQUIRES(mutex_);

  const Clock::duration delay_;
  const OutputProbe outputWaitingSince_;
  Mutex mutex_;
  CondVar wake_;
  std::optional<Clock::time_point> inputEndedAt_ GUARDED_BY(mutex_);
  std::optional<Clock::time_point> handedOnAt_ GUARDED_BY(mutex_);
  bool now_ GUARDED_BY(mutex_) = false;
};

}  // namespace ck
