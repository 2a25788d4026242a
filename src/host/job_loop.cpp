#include "host/job_loop.h"

namespace ck {

void JobLoop::post(Job job) {
  bool wake;
  {
    MutexLock lock(mutex_);
    jobs_.push_back(std::move(job));
    wake = idle_;
  }
  // A busy loop finds the job on its own; waking it costs a system call per job.
  if (wake) wake_.notifyOne();
}

void JobLoop::stop() {
  {
    MutexLock lock(mutex_);
    stopped_ = true;
  }
  wake_.notifyOne();
}

void JobLoop::run() {
  MutexLock lock(mutex_);
  while (!stopped_) {
    Job job;
    if (!jobs_.empty()) {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    } else {
      idle_ = true;
      wake_.wait(mutex_);
      idle_ = false;
      continue;
    }
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace ck
