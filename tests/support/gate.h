// Holds threads that pass it until a test opens it.
#pragma once

#include "base/mutex.h"

namespace ck::testing {

class Gate {
 public:
  void open() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    open_ = true;
    opened_.notifyAll();
  }
  void pass() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (!open_) opened_.wait(mutex_);
  }

 private:
  Mutex mutex_;
  CondVar opened_;
  bool open_ GUARDED_BY(mutex_) = false;
};

}  // namespace ck::testing
