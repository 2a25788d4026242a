#include "pull/attachment_text.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace ck {
namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

constexpr size_t kMinimumChunk = 64 * 1024;

// Reads to the end of the file into `out`, which starts sized to the expected
// length; a file that grew meanwhile still comes in whole.
bool readToEnd(int fd, std::string& out) {
  size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(std::max(out.size() * 2, filled + kMinimumChunk));
    ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  out.resize(filled);
  return true;
}

// Asks for transparent huge pages on the buffer's whole 2 MB blocks before
// it is first touched: a large note otherwise costs one page fault per 4 KB,
// which on some virtual machines takes longer than copying the bytes.
void preferHugePages(std::string& buffer) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  auto start = reinterpret_cast<uintptr_t>(buffer.data());
  uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (start + buffer.capacity()) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

std::optional<std::string> readUtf8File(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::nullopt;
  std::string text;
  // One byte more than the expected size, so that the end shows without a resize.
  text.reserve(static_cast<size_t>(info.st_size) + 1);
  preferHugePages(text);
  text.resize(static_cast<size_t>(info.st_size) + 1);
  if (!readToEnd(file.get(), text)) return std::nullopt;
  if (!simdjson::validate_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace ck
