// `push`: the notes and documents of the request saved and the named records
// deleted in one non-atomic batch, answered once with what failed.
#pragma once

#include "core/command.h"

namespace ck {

class SpillRegistry;

// Content too large for a record field goes to spill files that `spills`
// tracks until the batch ends.
void runPush(CommandContext& context, CommandRequest request, SpillRegistry& spills);

}  // namespace ck
