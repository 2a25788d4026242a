#include "server/file_checksum.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

#include "base/base64.h"
#include "base/sha256.h"

namespace ck::server {

std::optional<std::string> fileChecksumOf(FileSystem& files, const std::string& path) {
  std::unique_ptr<ReadableFile> file =
      files.openForReading(path, Links::kFollow, Waits::kForWriter);
  if (!file) return std::nullopt;
  Sha256 digest;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(file->descriptor(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !digest.update(std::string_view(buffer.data(), static_cast<size_t>(n))))
      return std::nullopt;
  }
  std::optional<Sha256Digest> sum = digest.finish();
  if (!sum) return std::nullopt;
  return base64Encode(digestBytes(*sum));
}

}  // namespace ck::server
