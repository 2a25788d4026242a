/*
 * Makes and checks the signature that a download link carries, and splits such a link's path into
 * its parts. The key is drawn once per object and is never handed out, so a signature can be
 * checked only by the object that made it. Parsing tests the shape alone; a caller passes the
 * parsed parts to the check, and has to compare the expiry with the time itself.
 */
#include "server/download_signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <stdexcept>

#include "base/hex_text.h"
#include "server/secret_token.h"

namespace ck::server {
namespace {

// SHA-256 gives 32 bytes, each written as two hex digits.
constexpr size_t kMacHexLength = 64;

// Cuts `rest` at its first slash: "a/12/ff/x" returns "a" and leaves "12/ff/x". Without a slash
// the whole text is returned and `rest` becomes empty, so further calls yield empty segments,
// which the parser then refuses.
std::string_view nextSegment(std::string_view& rest) {
  size_t slash = rest.find('/');
  std::string_view segment = rest.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return segment;
}

bool isLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

DownloadSignature::DownloadSignature() : key_(newSecretHex()) {}

std::string DownloadSignature::sign(std::string_view copyName, int64_t expiry) const {
  // The expiry, digits only, ends the message: it splits one way only.
  std::string message = std::string(copyName) + "/" + std::to_string(expiry);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length))
    throw std::runtime_error("cannot sign a download link");
  return lowerHex(std::string_view(reinterpret_cast<const char*>(mac), length));
}

bool DownloadSignature::verify(std::string_view copyName, int64_t expiry,
                               std::string_view mac) const {
  return sameSecret(mac, sign(copyName, expiry));
}

std::optional<DownloadPath> parseDownloadPath(std::string_view path) {
  DownloadPath parts;
  parts.copyName = std::string(nextSegment(path));
  std::string_view expiry = nextSegment(path);
  parts.mac = std::string(nextSegment(path));
  // Whatever follows the third slash, further slashes included. It is not covered by the signature
  // and not returned.
  std::string_view fileName = path;
  // Stops at the first non-digit, so "12x" leaves `end` short of the end; a number too large for
  // int64_t sets `error`. A leading minus would parse, hence the separate test.
  auto [end, error] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), parts.expiry);
  bool expiryIsDigits = !expiry.empty() && error == std::errc() &&
                        end == expiry.data() + expiry.size() && expiry.front() != '-';
  if (parts.copyName.empty() || !expiryIsDigits || parts.mac.size() != kMacHexLength ||
      !isLowerHex(parts.mac) || fileName.empty())
    return std::nullopt;
  return parts;
}

}  // namespace ck::server
