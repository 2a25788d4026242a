// Spill files of helpers that died (killed, or crashed) still hold note text;
// the next helper on the same temporary directory removes them.
#pragma once

#include <string>

#include "base/file_system.h"

namespace ck {

// Removes the spill files of `directory` whose helper has died: those listed
// in an owner file of this user that nobody holds locked (see spill_owner.h).
void sweepDeadSpillFiles(FileSystem& files, const std::string& directory);

}  // namespace ck
