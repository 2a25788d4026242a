// `hello`: the account status, and when the account is available the zone,
// created if it is missing.
#pragma once

#include "core/command.h"

namespace ck {

void runHello(CommandContext& context, CommandRequest request);

}  // namespace ck
