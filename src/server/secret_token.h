// Secrets the server hands out (web auth tokens, sign-in codes, upload
// receipts, link keys) and the constant-time check of a secret offered back.
#pragma once

#include <string>
#include <string_view>

namespace ck::server {

// Random bytes of a fresh secret: 256 bits.
inline constexpr size_t kSecretBytes = 32;

// kSecretBytes from the system's cryptographic generator, as standard Base64
// (so a token holds "+", "/" and "=" that a client must escape in a query).
// Throws std::runtime_error when the generator fails.
std::string newSecretToken();
// kSecretBytes random bytes as lower-case hex, for secrets that travel in
// URL paths or are typed by a person.
std::string newSecretHex();
// Whether `offered` equals `expected`, in time that depends on neither's
// contents: both are hashed and the digests compared in constant time.
bool sameSecret(std::string_view offered, std::string_view expected);

}  // namespace ck::server
