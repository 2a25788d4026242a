// Input lines are read as UTF-8: invalid bytes become U+FFFD, one per
// maximal subpart of an ill-formed sequence (the Unicode recommended practice).
#pragma once

#include <string>

namespace ck {

// Replaces every ill-formed sequence in `text`; leaves valid text untouched.
void repairUtf8(std::string& text);

}  // namespace ck
