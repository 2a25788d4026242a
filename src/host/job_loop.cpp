#include "host/job_loop.h"

namespace ck {

void JobLoop::post(Job job) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake = idle_;
  }
  // A busy loop finds the job on its own; waking it costs a system call per job.
  if (wake) wake_.notify_one();
}

void JobLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_one();
}

void JobLoop::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    Job job;
    if (!jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    } else {
      idle_ = true;
      wake_.wait(lock);
      idle_ = false;
      continue;
    }
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace ck
