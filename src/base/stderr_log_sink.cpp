#include "base/stderr_log_sink.h"

#include <poll.h>

#include <string>

#include "base/file_io.h"

namespace ck {
namespace {

// A pipe says it can be written once it has room for a page: more than a
// line of kMaxLineBytes needs, so a write then never waits. A pipe can be
// full while it holds fewer bytes than it could, so its byte count is no
// guide. A file or a terminal is always ready.
bool readyWithoutWaiting(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

}  // namespace

void StderrLogSink::writeLine(std::string_view line) {
  static constexpr std::string_view kCut = "...";
  std::string whole;
  if (line.size() + 1 > kMaxLineBytes) {
    whole.append(line.substr(0, kMaxLineBytes - 1 - kCut.size()));
    whole.append(kCut);
  } else {
    whole.append(line);
  }
  whole += '\n';
  MutexLock lock(mutex_);
  if (!readyWithoutWaiting(fd_)) return;
  // A failed write loses this line only: the log must never stop the helper.
  writeAll(fd_, whole);
}

}  // namespace ck
