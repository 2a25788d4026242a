#include "core/file_io.h"

#include <poll.h>

#include <cerrno>

namespace ck {
namespace {

// A non-blocking descriptor that is full: wait until it takes bytes again.
bool waitForRoom(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, -1);
  } while (ready < 0 && errno == EINTR);
  // On POLLERR or POLLHUP the next write reports the failure itself.
  return ready > 0;
}

}  // namespace

ssize_t writeSome(int fd, std::string_view bytes) {
  if (bytes.empty()) return 0;
  for (;;) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitForRoom(fd)) continue;
    return -1;
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = writeSome(fd, bytes);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace ck
