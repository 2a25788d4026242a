// Random UUIDs in their upper-case text form, the names the helper gives the
// files it makes itself, and the check that a name has that form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ck {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": hexadecimal digits and hyphens.
inline constexpr size_t kUUIDTextLength = 36;

// A fresh random UUID in its upper-case text form.
std::string newUUIDString();

// Whether `text` is exactly a UUID in that form.
bool isUUIDText(std::string_view text);

}  // namespace ck
