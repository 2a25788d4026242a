// The checksum the wire protocol gives an asset: Base64 of the SHA-256 of
// its bytes.
#pragma once

#include <optional>
#include <string>

namespace ck::server {

// The checksum of the file at `path`, read in pieces; nothing when it cannot
// be read.
std::optional<std::string> fileChecksumOf(const std::string& path);

}  // namespace ck::server
