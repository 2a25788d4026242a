// Signed download links: a stored copy's name and the link's expiry, signed
// under a key that lives only as long as the process, so that the server
// keeps nothing per link and a restart retires every link it gave out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ck::server {

class DownloadSignature {
 public:
  // A fresh random key. Throws std::runtime_error when the generator fails.
  DownloadSignature();

  // HMAC-SHA256 of the copy name and expiry, as lower-case hex.
  std::string sign(std::string_view copyName, int64_t expiry) const;
  // Whether `mac` is sign(copyName, expiry), checked in constant time.
  bool verify(std::string_view copyName, int64_t expiry, std::string_view mac) const;

 private:
  std::string key_;
};

// The parts of a download path after "/download/":
// <copy name>/<expiry, epoch seconds>/<mac>/<any file name>.
struct DownloadPath {
  std::string copyName;
  int64_t expiry = 0;
  std::string mac;
};

// Nothing unless `path` has that shape: a non-empty copy name, decimal
// expiry digits, 64 hex digits of mac and a file name segment.
std::optional<DownloadPath> parseDownloadPath(std::string_view path);

}  // namespace ck::server
