// The log's real sink: standard error (or any descriptor), one write per
// line, under one lock so that lines from several threads never mix.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <string_view>

#include "base/log.h"
#include "base/mutex.h"

namespace ck {

// A host may start the helper with standard error on a pipe it never reads.
// Waiting for such a reader would stall the thread that logs (a pull's
// callback, say) for good, so a line is dropped while the pipe is full.
// Files and terminals take every line.
class StderrLogSink final : public LogSink {
 public:
  // A line is cut to this, its line feed included: a pipe with room takes
  // that much without waiting, whole.
  static constexpr size_t kMaxLineBytes = PIPE_BUF;

  explicit StderrLogSink(int fd = STDERR_FILENO) : fd_(fd) {}

  void writeLine(std::string_view line) override EXCLUDES(mutex_);

 private:
  const int fd_;
  Mutex mutex_;  // one line at a time, whole
};

}  // namespace ck
