// What start-up settles from the command line and the environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/platform.h"
#include "cloud/cloud_choice.h"
#include "core/core_mode.h"

namespace ck {

struct StartupConfig {
  std::optional<std::string> argContainer;
  std::optional<std::string> envStateDir;
  CoreMode mode = CoreMode::kCloud;
  std::string startStateDir;
  // The cloud behind the helper, as hello names it: "local" or "web".
  std::string backend = "local";
  LogLevel logLevel = LogLevel::kWarn;
  // Variables whose value start-up ignored, keeping the default; the log
  // warns of each once it exists.
  std::vector<cloud::SettingProblem> ignoredSettings;
};

// `args` is the whole argument vector, the program name first.
StartupConfig readStartupConfig(const std::vector<std::string>& args, Platform& platform);

// One warning for each of `config`'s ignored settings.
void warnOfIgnoredSettings(const StartupConfig& config, const Log& log);

}  // namespace ck
