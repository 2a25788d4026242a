// A log sink for tests: keeps every line, from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"

namespace ck {

class CapturedLog final : public LogSink {
 public:
  void writeLine(std::string_view line) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    lines_.emplace_back(line);
  }

  std::vector<std::string> lines() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return lines_;
  }

 private:
  mutable Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

}  // namespace ck
