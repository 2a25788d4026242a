// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), the form
// JSON gives to raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ck {

std::string base64Encode(std::string_view bytes);

// The bytes of `text`, or nothing unless it is exactly what base64Encode
// makes of them: whole quads of the standard alphabet, padding only at the
// end, no whitespace, unused bits of the last symbol zero.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace ck
