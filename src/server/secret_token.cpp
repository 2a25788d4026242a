#include "server/secret_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "base/base64.h"
#include "base/hex_text.h"
#include "base/sha256.h"

namespace ck::server {
namespace {

std::string randomBytes() {
  std::string bytes(kSecretBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) !=
      1)
    throw std::runtime_error("the system's random generator failed");
  return bytes;
}

// A failed digest leaves zeros; the `ok` flag keeps two failures from matching.
bool digest(std::string_view text, Sha256Digest& out) {
  std::optional<Sha256Digest> made = sha256(text);
  out = made.value_or(Sha256Digest{});
  return made.has_value();
}

}  // namespace

std::string newSecretToken() { return base64Encode(randomBytes()); }

std::string newSecretHex() { return lowerHex(randomBytes()); }

bool sameSecret(std::string_view offered, std::string_view expected) {
  Sha256Digest a, b;
  // Both digests are always made, so that the time taken says nothing.
  const bool offeredOk = digest(offered, a);
  const bool expectedOk = digest(expected, b);
  return offeredOk && expectedOk && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace ck::server
