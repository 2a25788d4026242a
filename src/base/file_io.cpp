#include "base/file_io.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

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

std::optional<std::string> readUpTo(int fd, size_t limit) {
  // Grown as bytes come, so that a generous limit costs nothing up front.
  std::string bytes;
  char chunk[64 << 10];
  while (bytes.size() < limit) {
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

std::optional<std::string> readSmallRegularFile(FileSystem& files, const std::string& path,
                                                size_t maxBytes, Links links) {
  // Not waiting for a writer: opening a FIFO must not block.
  std::unique_ptr<ReadableFile> file = files.openForReading(path, links);
  if (!file || !file->status().regular || file->status().size > maxBytes) return std::nullopt;
  // One byte past the bound, so that a file that grew meanwhile is seen.
  std::optional<std::string> bytes = readUpTo(file->descriptor(), maxBytes + 1);
  if (!bytes || bytes->size() > maxBytes) return std::nullopt;
  return bytes;
}

int createDirectories(FileSystem& files, const std::string& path, mode_t mode) {
  // Each prefix that ends a name, the whole path last.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string prefix = path.substr(0, end);
    bool last = end == std::string::npos;
    if (!prefix.ends_with('/') && !files.makeDirectory(prefix, mode) && errno != EEXIST)
      return errno;
    if (last) break;
  }
  std::optional<FileStatus> made = files.status(path, Links::kFollow);
  if (!made) return errno;
  return made->directory ? 0 : ENOTDIR;
}

}  // namespace ck
