// Writing a note's content to its own file in the temporary directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/uuid_text.h"
#include "push/spill_registry.h"

namespace ck {

// Writes `content` to "<directory>/cv-ck-<UUID>.txt" and returns that path, or
// nothing when any step fails (nothing is then left behind). The file is
// readable by its owner only, appears under its final name complete, and is
// held in `registry`, which lists its names before it exists.
std::optional<std::string> writeSpillFile(const std::string& directory, std::string_view content,
                                          SpillRegistry& registry);

// A fresh name of the form a spill file has while it is written; the sweep
// takes it as one.
std::string newPartialSpillName();

// Whether `name` (without a directory) has the form of a spill file, finished
// or still being written; only such files are ever swept.
bool isSpillFileName(std::string_view name);

}  // namespace ck
