// A lock the thread-safety analysis knows about, its scoped holder, and
// waits on it. libstdc++'s std::mutex carries no annotations, so members
// marked GUARDED_BY a std::mutex would go unchecked.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/thread_annotations.h"

namespace ck {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() RELEASE() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  // Ends the process unless the calling thread holds the lock; for code run
  // under the lock that the analysis cannot follow there (a callback).
  void assertHeld() const ASSERT_CAPABILITY(this) {
    // Only this thread writes its own id, so a relaxed read suffices.
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) std::abort();
  }

 private:
  friend class CondVar;

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Holds a Mutex from construction to destruction; unlock() and lock() let
// go of it for a while in between.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

// Waits on a condition under a Mutex. Callers loop on their condition
// themselves (`while (!ready_) changed_.wait(mutex_);`), so that the analysis
// sees the guarded members read with the lock held.
class CondVar {
 public:
  // Lets go of `mutex` until notified (or woken spuriously), then takes it back.
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(adopt(mutex));
    cv_.wait(lock);
    resume(mutex, lock);
  }
  // As wait(), but no later than `deadline`; false once it has passed.
  template <class Clock, class Duration>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(adopt(mutex));
    std::cv_status status = cv_.wait_until(lock, deadline);
    resume(mutex, lock);
    return status == std::cv_status::no_timeout;
  }

  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

 private:
  static std::unique_lock<std::mutex> adopt(Mutex& mutex) {
    mutex.owner_.store(std::thread::id(), std::memory_order_relaxed);
    return std::unique_lock<std::mutex>(mutex.mutex_, std::adopt_lock);
  }
  // The lock is the caller's again: the unique_lock must not let go of it.
  static void resume(Mutex& mutex, std::unique_lock<std::mutex>& lock) {
    lock.release();
    mutex.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  std::condition_variable cv_;
};

}  // namespace ck
