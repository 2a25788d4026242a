#include "core/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "core/system_path.h"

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

std::optional<std::string> readSmallRegularFile(std::string_view path, size_t maxBytes) {
  auto checked = SystemPath::from(path);
  if (!checked) return std::nullopt;
  // Non-blocking: opening a FIFO must not wait for a writer.
  FileDescriptor file(::open(checked->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<uintmax_t>(info.st_size) > maxBytes) return std::nullopt;
  // Read one byte past the bound, so that a file that grew meanwhile is seen.
  std::string bytes(maxBytes + 1, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled > maxBytes) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

bool removeFile(std::string_view path) {
  auto checked = SystemPath::from(path);
  return checked && ::unlink(checked->c_str()) == 0;
}

void createDirectories(std::string_view path) {
  auto checked = SystemPath::from(path);
  if (!checked) return;
  std::error_code ignored;
  std::filesystem::create_directories(checked->str(), ignored);
}

}  // namespace ck
