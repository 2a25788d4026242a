// Whole-file replacement that a concurrent reader never sees half done.
#pragma once

#include <string>
#include <string_view>

namespace ck {

// Writes `bytes` to a new file of a short unique name in the directory of
// `path` (created exclusively, mode 0600), flushes it to disk and renames it
// over `path`. False on any failure, a NUL in `path` included, with the
// temporary file gone and `path` as it was.
bool replaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace ck
