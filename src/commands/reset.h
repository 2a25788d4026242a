// `reset`: with `confirm`, deletes the zone, forgets its change token and
// creates it again empty.
#pragma once

#include "core/command.h"

namespace ck {

void runReset(CommandContext& context, CommandRequest request);

}  // namespace ck
