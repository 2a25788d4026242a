// The log's real sink: standard error (or any descriptor), one write per
// line, under one lock so that lines from several threads never mix.
#pragma once

#include <unistd.h>

#include <string_view>

#include "base/log.h"
#include "base/mutex.h"

namespace ck {

// A host may start the helper with standard error on a pipe it never reads.
// Waiting for such a reader would stall the thread that logs (a pull's
// callback, say) for good, so a line that does not fit into the pipe as it
// is now is dropped instead. Files and terminals take every line.
class StderrLogSink final : public LogSink {
 public:
  explicit StderrLogSink(int fd = STDERR_FILENO) : fd_(fd) {}

  void writeLine(std::string_view line) override EXCLUDES(mutex_);

 private:
  const int fd_;
  Mutex mutex_;  // one line at a time, whole
};

}  // namespace ck
