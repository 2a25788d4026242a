// The checksum the wire protocol gives an asset: Base64 of the SHA-256 of
// its bytes.
#pragma once

#include <optional>
#include <string>

#include "base/file_system.h"

namespace ck::server {

// The checksum of the file at `path`, read in pieces through `files`;
// nothing when it cannot be read.
std::optional<std::string> fileChecksumOf(FileSystem& files, const std::string& path);

}  // namespace ck::server
