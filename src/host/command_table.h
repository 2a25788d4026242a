// The helper's commands, by name: the one place that lists them. It lives
// above the command folders, which may not see each other, and is handed to
// the core, which may not see them either.
#pragma once

#include "core/command.h"

namespace ck {

class SpillRegistry;

// `spills` is push's; it outlives the table.
CommandTable commandTable(SpillRegistry& spills);

}  // namespace ck
