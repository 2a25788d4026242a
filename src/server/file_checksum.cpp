/*
 * Hashes a file of any size in constant memory: each block read goes into a running SHA-256, whose
 * final bytes are encoded as Base64. The descriptor and the digest context are both held by owners
 * that release them, so every early return cleans up. A failure at any step gives nothing, never
 * the checksum of a part.
 */
#include "server/file_checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

#include "base/base64.h"

namespace ck::server {
namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Owns the descriptor; a copy would close the same number twice.
struct OpenFile {
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const int fd;
};

}  // namespace

std::optional<std::string> fileChecksumOf(const std::string& path) {
  OpenFile file(path);
  if (file.fd < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n == 0) break;
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) != 1)
      return std::nullopt;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
  // The raw 32 bytes are encoded, not their hex form, which gives 44 characters.
  return base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

}  // namespace ck::server
