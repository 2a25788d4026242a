// Spill files of helpers that died (killed, or crashed) still hold note text;
// the next helper on the same temporary directory removes them.
#pragma once

#include <string>

namespace ck {

// Removes every file of `directory` that has a spill file's name, belongs to
// this user and is not locked: a live helper holds each of its spill files
// under a lock until it removes it, so a file nobody locks has no owner left.
void sweepDeadSpillFiles(const std::string& directory);

}  // namespace ck
