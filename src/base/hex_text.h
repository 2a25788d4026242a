// Bytes as lower-case hexadecimal text, the form digests, signatures and
// random names take where they travel as text.
#pragma once

#include <string>
#include <string_view>

namespace ck {

// Two lower-case hexadecimal digits per byte, in order.
std::string lowerHex(std::string_view bytes);

}  // namespace ck
