// Text put into a URL's query or path as a value.
#pragma once

#include <string>
#include <string_view>

namespace ck::cloud::web {

// `text` with every byte but the unreserved ones (letters, digits, "-._~")
// escaped as %XX, so that a token's "+", "/" and "=" reach the server as
// written.
std::string percentEncoded(std::string_view text);

}  // namespace ck::cloud::web
