// `hello`: the account status, and when the account is available the zone,
// created if it is missing.
#pragma once

#include <string>

#include "core/command.h"

namespace ck {

// `backend` names the cloud behind the helper in every reply ("local", "web").
void runHello(CommandContext& context, CommandRequest request, const std::string& backend);

}  // namespace ck
