// Collects the replies a core hands to its sink, from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "base/mutex.h"
#include "base/value.h"

namespace ck::testing {

class CaptureSink {
 public:
  std::function<void(Map)> sink() {
    return [this](Map m) {
      // Notified under the lock: a waiter may destroy the sink as soon as it wakes.
      MutexLock lock(mutex_);
      lines_.push_back(std::move(m));
      changed_.notifyAll();
    };
  }

  // Waits until at least `n` replies arrived (or the timeout passed) and returns all so far.
  std::vector<Map> waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      EXCLUDES(mutex_) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mutex_);
    while (lines_.size() < n && changed_.waitUntil(mutex_, deadline)) {
    }
    return lines_;
  }

  // All replies so far, after a short grace period for stray late ones.
  std::vector<Map> settle(std::chrono::milliseconds grace = std::chrono::milliseconds(100))
      EXCLUDES(mutex_) {
    auto deadline = std::chrono::steady_clock::now() + grace;
    MutexLock lock(mutex_);
    while (changed_.waitUntil(mutex_, deadline)) {
    }
    return lines_;
  }

 private:
  Mutex mutex_;
  CondVar changed_;
  std::vector<Map> lines_ GUARDED_BY(mutex_);
};

}  // namespace ck::testing
