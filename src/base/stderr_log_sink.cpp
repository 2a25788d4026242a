#include "base/stderr_log_sink.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <string>

#include "base/file_io.h"

namespace ck {
namespace {

// Whether `bytes` fit into the pipe at `fd` without waiting for its reader;
// always true for what is not a pipe.
bool fitsWithoutWaiting(int fd, size_t bytes) {
  int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  if (capacity < 0) return true;
  int unread = 0;
  if (::ioctl(fd, FIONREAD, &unread) != 0) return true;
  return bytes + static_cast<size_t>(unread) <= static_cast<size_t>(capacity);
}

}  // namespace

void StderrLogSink::writeLine(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole += '\n';
  MutexLock lock(mutex_);
  if (!fitsWithoutWaiting(fd_, whole.size())) return;
  // A failed write loses this line only: the log must never stop the helper.
  writeAll(fd_, whole);
}

}  // namespace ck
