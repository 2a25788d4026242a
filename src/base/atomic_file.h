// Whole-file replacement that a concurrent reader never sees half done.
#pragma once

#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/new_file.h"

namespace ck {

// Writes `bytes` through `files` to a new file ".tmp-<UUID>" in the directory
// of `path` (created exclusively, mode 0600), flushes it to disk unless told
// to leave that to the system, and renames it over `path`. Left to the
// system, the flush is not forced by the rename either: the new file and an
// existing one at `path` swap places, and the old one is removed. False on
// any failure, a NUL in `path` included, with the temporary file gone and
// `path` as it was.
bool replaceFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                           Durability durability = Durability::kSyncedBeforeClose);

}  // namespace ck
