// `pull`: every change of the zone since the stored change token, one event
// per record, then a summary; the new token is stored only after a clean,
// complete fetch.
#pragma once

#include "core/command.h"

namespace ck {

void runPull(CommandContext& context, CommandRequest request);

}  // namespace ck
