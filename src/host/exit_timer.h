// When the process ends. Normally `delay` after the main loop has taken every
// request read before the end of input; at once on a termination signal; and,
// so that a host that stopped reading cannot keep the helper alive, `delay`
// after the end of input once the output has been stuck that long. It keeps
// its own clock on a thread of its own: the main loop may be the one stuck.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace ck {

class ExitTimer {
 public:
  using Clock = std::chrono::steady_clock;
  // Since when the output has made no progress; nothing while it is idle.
  using OutputProbe = std::function<std::optional<Clock::time_point>()>;

  ExitTimer(Clock::duration delay, OutputProbe outputWaitingSince);

  void inputEnded();        // on the reader's thread, at the end of input
  void requestsHandedOn();  // on the main loop, after the last request
  void endNow();            // on a termination signal

  // Returns once the exit is due.
  void waitUntilDue();

 private:
  std::optional<Clock::time_point> dueAt() const;  // the caller holds mutex_

  const Clock::duration delay_;
  const OutputProbe outputWaitingSince_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Clock::time_point> inputEndedAt_;
  std::optional<Clock::time_point> handedOnAt_;
  bool now_ = false;
};

}  // namespace ck
