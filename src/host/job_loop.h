// The main thread's job loop: jobs run one at a time in submission order.
// The exit keeps its own clock (exit_timer.h), not a job here: this loop may
// be the one stuck.
#pragma once

#include <deque>
#include <functional>

#include "base/mutex.h"

namespace ck {

class JobLoop {
 public:
  using Job = std::function<void()>;

  void post(Job job) EXCLUDES(mutex_);
  // Runs jobs until stop() is called; never returns otherwise.
  void run() EXCLUDES(mutex_);
  void stop() EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  CondVar wake_;
  std::deque<Job> jobs_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  bool idle_ GUARDED_BY(mutex_) = false;  // the loop is waiting and needs a wake-up
};

}  // namespace ck
