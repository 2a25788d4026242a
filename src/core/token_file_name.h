// Where the change token of one container and zone lives on disk.
#pragma once

#include <string>
#include <string_view>

namespace ck {

// "change-token-" + the key "<container>+<zone>" with every Unicode scalar
// outside [A-Za-z0-9._-] replaced by one "_" + ".bin". A byte that is not part
// of valid UTF-8 counts as one scalar of its own; a NUL becomes "_" too.
// A name longer than 255 bytes becomes "change-token-" + the first 173 bytes
// of the sanitised key + "-" + the SHA-256 of the full name in lower-case hex
// + ".bin", 255 bytes in all; shorter names are left as they are.
std::string tokenFileName(std::string_view containerID, std::string_view zoneName);

// `stateDir` joined with the token file name as one path component.
std::string tokenFilePath(const std::string& stateDir, std::string_view containerID,
                          std::string_view zoneName);

}  // namespace ck
