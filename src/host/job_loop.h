// The main thread's job loop: jobs run one at a time in submission order; a
// delayed job runs once its deadline has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace ck {

class JobLoop {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  void post(Job job);
  // Only one delayed job is ever needed (the exit); a later call replaces it.
  void postDelayed(Job job, Clock::duration delay);
  // Runs jobs until stop() is called; never returns otherwise.
  void run();
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::optional<std::pair<Clock::time_point, Job>> delayed_;
  bool stopped_ = false;
  bool idle_ = false;  // the loop is waiting and needs a wake-up
};

}  // namespace ck
