// The switches that describe the helper instead of running it: --version and
// --help; and the refusal of a switch the helper does not know, so that a
// misspelt one is not taken for a start that waits on its input.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ck {

// Exit status for a command line that cannot be used.
inline constexpr int kUsageStatus = 2;

// Nothing when the helper should go on; else the exit status, after writing
// the version or the help to `out`, or the usage to `err`. `args` is the
// whole argument vector, the program name first. An unknown switch wins over
// the others.
std::optional<int> runInfoSwitches(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err);

}  // namespace ck
