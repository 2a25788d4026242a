/*
 * Hashes a byte string in one call and spells the digest as text.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/hex_text.h"

namespace ck {

std::optional<std::string> sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  // Only `length` bytes were written: 32 for SHA-256.
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace ck
