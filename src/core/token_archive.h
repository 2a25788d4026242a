// The token file's byte format: a small keyed container with a version mark,
// holding the opaque token under the key "token".
//
//   "CKTOKEN" 0x01              magic and format version
//   u32 count                   number of entries
//   count x (u32 n, n bytes key, u32 m, m bytes value)
//
// Integers are little-endian. A later format changes the version byte, so that
// it can tell files of this one apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cloud/record.h"

namespace ck {

std::string encodeTokenArchive(const cloud::ServerChangeToken& token);

// The token under "token", or nothing for bytes that are not a complete
// archive of this version or that lack the key.
std::optional<cloud::ServerChangeToken> decodeTokenArchive(std::string_view bytes);

}  // namespace ck
