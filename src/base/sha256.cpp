/*
 * Wraps OpenSSL's digest context, whose null pointer doubles as the failed or finished state. Each
 * step resets the context when the library reports an error, so later steps see null and fail
 * without calling it.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/hex_text.h"

namespace ck {

void Sha256::ContextFree::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
}

Sha256::~Sha256() = default;

bool Sha256::update(std::string_view bytes) {
  if (context_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
    context_.reset();
  return context_ != nullptr;
}

std::optional<Sha256Digest> Sha256::finish() {
  if (!context_) return std::nullopt;
  Sha256Digest digest;
  unsigned int length = 0;
  bool finished =
      EVP_DigestFinal_ex(context_.get(), digest.data(), &length) == 1 && length == digest.size();
  // Dropped on success too, so a second finish() gives nothing and a later update() returns false.
  context_.reset();
  if (!finished) return std::nullopt;
  return digest;
}

std::optional<Sha256Digest> sha256(std::string_view bytes) {
  Sha256 digest;
  // The result can be ignored: after a failure finish() returns nothing.
  digest.update(bytes);
  return digest.finish();
}

std::optional<std::string> sha256Hex(std::string_view bytes) {
  std::optional<Sha256Digest> digest = sha256(bytes);
  if (!digest) return std::nullopt;
  return lowerHex(digestBytes(*digest));
}

}  // namespace ck
