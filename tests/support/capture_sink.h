// Collects the replies a core hands to its sink, from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "base/value.h"

namespace ck::testing {

class CaptureSink {
 public:
  std::function<void(Map)> sink() {
    return [this](Map m) {
      // Notified under the lock: a waiter may destroy the sink as soon as it wakes.
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(m));
      changed_.notify_all();
    };
  }

  // Waits until at least `n` replies arrived (or the timeout passed) and returns all so far.
  std::vector<Map> waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return lines_.size() >= n; });
    return lines_;
  }

  // All replies so far, after a short grace period for stray late ones.
  std::vector<Map> settle(std::chrono::milliseconds grace = std::chrono::milliseconds(100)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, grace, [] { return false; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Map> lines_;
};

}  // namespace ck::testing
