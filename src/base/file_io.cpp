#include "base/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "base/system_path.h"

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

std::optional<std::string> readSmallRegularFile(std::string_view path, size_t maxBytes) {
  auto checked = SystemPath::from(path);
  if (!checked) return std::nullopt;
  // Non-blocking: opening a FIFO must not wait for a writer.
  FileDescriptor file(::open(checked->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<uintmax_t>(info.st_size) > maxBytes) return std::nullopt;
  // One byte past the bound, so that a file that grew meanwhile is seen.
  std::optional<std::string> bytes = readUpTo(file.get(), maxBytes + 1);
  if (!bytes || bytes->size() > maxBytes) return std::nullopt;
  return bytes;
}

void createDirectories(std::string_view path) {
  auto checked = SystemPath::from(path);
  if (!checked) return;
  std::error_code ignored;
  std::filesystem::create_directories(checked->str(), ignored);
}

}  // namespace ck
