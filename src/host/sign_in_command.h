// The switches that manage the web backend's sign-in: --sign-in (through
// the browser), --sign-in --token-stdin (a token the host captured itself)
// and --sign-out. They speak plain text for a person, not the line protocol.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace ck {

// Nothing when `args` (the whole argument vector) hold none of the switches;
// else runs the one asked for and gives the exit status: 0 on success, 1 when
// it failed, 2 for switches or settings that cannot be used.
std::optional<int> runSignInSwitches(const std::vector<std::string>& args, Platform& platform);

}  // namespace ck
