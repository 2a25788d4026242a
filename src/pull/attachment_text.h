// The text of a downloaded note attachment.
#pragma once

#include <optional>
#include <string>

#include "base/file_system.h"

namespace ck {

// The whole file at `path`, read through `files`, if it can be read and is
// valid UTF-8, else nothing. The bytes are read once, straight into the
// returned string.
std::optional<std::string> readUtf8File(FileSystem& files, const std::string& path);

}  // namespace ck
