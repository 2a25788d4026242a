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

void JobLoop::postDelayed(Job job, Clock::duration delay) {
  {
    std::lock_guard lock(mutex_);
    delayed_.emplace(Clock::now() + delay, std::move(job));
  }
  wake_.notify_one();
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
    } else if (delayed_ && Clock::now() >= delayed_->first) {
      job = std::move(delayed_->second);
      delayed_.reset();
    } else {
      idle_ = true;
      if (delayed_) {
        wake_.wait_until(lock, delayed_->first);
      } else {
        wake_.wait(lock);
      }
      idle_ = false;
      continue;
    }
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace ck
