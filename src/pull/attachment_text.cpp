#include "pull/attachment_text.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_io.h"
#include "base/huge_pages.h"

namespace ck {
namespace {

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

}  // namespace

std::optional<std::string> readUtf8File(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::nullopt;
  std::string text;
  // One byte more than the expected size, so that the end shows without a resize.
  reserveWithHugePages(text, static_cast<size_t>(info.st_size) + 1);
  text.resize(static_cast<size_t>(info.st_size) + 1);
  if (!readToEnd(file.get(), text)) return std::nullopt;
  if (!simdjson::validate_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace ck
