// SHA-256 digests, from the system's crypto library: at once over bytes in
// memory, or piece by piece over bytes that come in parts.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ck {

inline constexpr size_t kSha256Bytes = 32;
using Sha256Digest = std::array<unsigned char, kSha256Bytes>;

// The digest's bytes as text, for an encoder.
inline std::string_view digestBytes(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// A digest made of parts in order. The library allocates, so any step may
// fail; after a failure every later step fails too, and finish() gives
// nothing.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds the next part; false once anything has failed.
  bool update(std::string_view bytes);
  // The digest of every part so far. Once only: nothing after the first call.
  std::optional<Sha256Digest> finish();

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

// The digest of `bytes`; nothing when the library fails.
std::optional<Sha256Digest> sha256(std::string_view bytes);

// The digest of `bytes` as 64 lower-case hexadecimal digits; nothing when the
// library fails.
std::optional<std::string> sha256Hex(std::string_view bytes);

}  // namespace ck
