// A file name made from a key of any text (container and zone identifiers,
// say), safe as one path component on the common file systems.
#pragma once

#include <string>
#include <string_view>

namespace ck {

// The longest file name the common file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// `prefix` + `key` with every Unicode scalar outside [A-Za-z0-9._-] replaced
// by one "_" + `suffix`. A byte that is not part of valid UTF-8 counts as one
// scalar of its own; a NUL becomes "_" too. A name longer than 255 bytes
// becomes `prefix` + the first bytes of the cleaned key + "-" + the SHA-256
// of the full name in lower-case hex + `suffix`, 255 bytes in all; shorter
// names are left as they are. `prefix` and `suffix` are short names of kept
// characters, together at most 190 bytes.
std::string fileNameForKey(std::string_view prefix, std::string_view key, std::string_view suffix);

}  // namespace ck
