// SHA-256 digests, from the system's crypto library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ck {

// The digest of `bytes` as 64 lower-case hexadecimal digits; nothing when the
// library fails (it allocates, so it may).
std::optional<std::string> sha256Hex(std::string_view bytes);

}  // namespace ck
