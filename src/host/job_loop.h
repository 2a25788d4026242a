// The main thread's job loop: jobs run one at a time in submission order.
// The exit keeps its own clock (exit_timer.h), not a job here: this loop may
// be the one stuck.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ck {

class JobLoop {
 public:
  using Job = std::function<void()>;

  void post(Job job);
  // Runs jobs until stop() is called; never returns otherwise.
  void run();
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
  bool idle_ = false;  // the loop is waiting and needs a wake-up
};

}  // namespace ck
