// What start-up settles from the command line and the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "core/core_mode.h"

namespace ck {

struct StartupConfig {
  std::optional<std::string> argContainer;
  std::optional<std::string> envStateDir;
  CoreMode mode = CoreMode::kCloud;
  std::string startStateDir;
  // The cloud behind the helper, as hello names it: "local" or "web".
  std::string backend = "local";
};

// `args` is the whole argument vector, the program name first.
StartupConfig readStartupConfig(const std::vector<std::string>& args, Platform& platform);

}  // namespace ck
