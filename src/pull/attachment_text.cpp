#include "pull/attachment_text.h"

#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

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

std::optional<std::string> readUtf8File(FileSystem& files, const std::string& path) {
  std::unique_ptr<ReadableFile> file =
      files.openForReading(path, Links::kFollow, Waits::kForWriter);
  if (!file) return std::nullopt;
  auto size = static_cast<size_t>(file->status().size);
  std::string text;
  // One byte more than the expected size, so that the end shows without a resize.
  reserveWithHugePages(text, size + 1);
  text.resize(size + 1);
  if (!readToEnd(file->descriptor(), text)) return std::nullopt;
  if (!simdjson::validate_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace ck
