#include "server/secret_token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "base/base64.h"
#include "base/hex_text.h"

namespace ck::server {
namespace {

std::string randomBytes() {
  std::string bytes(kSecretBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) !=
      1)
    throw std::runtime_error("the system's random generator failed");
  return bytes;
}

using Digest = std::array<unsigned char, EVP_MAX_MD_SIZE>;

// A failed digest leaves zeros; the `ok` flag keeps two failures from matching.
bool digest(std::string_view text, Digest& out) {
  out.fill(0);
  unsigned int length = 0;
  return EVP_Digest(text.data(), text.size(), out.data(), &length, EVP_sha256(), nullptr) == 1;
}

}  // namespace

std::string newSecretToken() { return base64Encode(randomBytes()); }

std::string newSecretHex() { return lowerHex(randomBytes()); }

bool sameSecret(std::string_view offered, std::string_view expected) {
  Digest a, b;
  // Both digests are always made, so that the time taken says nothing.
  const bool offeredOk = digest(offered, a);
  const bool expectedOk = digest(expected, b);
  return offeredOk && expectedOk && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ck::server
