// Cutting text by user-perceived characters (extended grapheme clusters).
#pragma once

#include <string>
#include <string_view>

namespace ck {

// The first `count` user-perceived characters of `text` (valid UTF-8); the
// whole text when it has no more than that. A cut never splits a cluster.
std::string firstGraphemes(std::string_view text, size_t count);

}  // namespace ck
