// Writing a note's content to its own file in the temporary directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ck {

// A fresh random UUID in its upper-case 36-character text form.
std::string newUUIDString();

// Writes `content` to "<directory>/cv-ck-<UUID>.txt" and returns that path, or
// nothing when any step fails (nothing is then left behind). The file is
// readable by its owner only and appears under its final name complete.
std::optional<std::string> writeSpillFile(const std::string& directory, std::string_view content);

}  // namespace ck
