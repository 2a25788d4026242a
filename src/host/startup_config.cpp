#include "host/startup_config.h"

#include <algorithm>

#include "base/environment_names.h"
#include "base/user_data_directory.h"

namespace ck {
namespace {

// Searching backwards from position 0 can match only at the front, so the rest of a long argument
// is not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Anything but "1" leaves the mode off; only "0" and the empty string say so
// on purpose.
bool protocolOnlyVariable(Platform& platform, std::vector<cloud::SettingProblem>& ignored) {
  std::optional<std::string> value = platform.environment(kProtocolOnlyVariable);
  if (value && !value->empty() && *value != "0" && *value != "1")
    ignored.push_back({kProtocolOnlyVariable, "must be 1 (on) or 0 (off)"});
  return value == "1";
}

// An empty variable counts as not set.
LogLevel logLevel(Platform& platform, std::vector<cloud::SettingProblem>& ignored) {
  std::optional<std::string> value = platform.environment(kLogVariable);
  if (!value || value->empty()) return LogLevel::kWarn;
  if (std::optional<LogLevel> level = logLevelNamed(*value)) return *level;
  ignored.push_back({kLogVariable, "must be error, warn, info or debug"});
  return LogLevel::kWarn;
}

std::optional<std::string> containerArgument(const std::vector<std::string>& args) {
  // Starts after the program name; the first matching argument wins.
  for (size_t i = 1; i < args.size(); ++i)
    if (startsWith(args[i], "iCloud.") || startsWith(args[i], "com.apple.icloud.")) return args[i];
  return std::nullopt;
}

}  // namespace

StartupConfig readStartupConfig(const std::vector<std::string>& args, Platform& platform) {
  StartupConfig config;
  config.argContainer = containerArgument(args);
  config.envStateDir = platform.environment(kStateDirVariable);
  config.logLevel = logLevel(platform, config.ignoredSettings);
  bool protocolOnlyAsked = protocolOnlyVariable(platform, config.ignoredSettings);
  bool protocolOnly =
      std::find(args.begin(), args.end(), "--no-cloudkit") != args.end() || protocolOnlyAsked;
  config.mode = protocolOnly ? CoreMode::kProtocolOnly : CoreMode::kCloud;
  // An empty variable stays empty here: the core turns it into the data directory.
  config.startStateDir =
      config.envStateDir ? *config.envStateDir : userDataDirectory(platform).path;
  // Exactly as the backend choice reads the variable: anything but "web" is
  // the local cloud, or no cloud at all when the setting is unusable.
  config.backend = platform.environment(kBackendVariable) == "web" ? "web" : "local";
  return config;
}

void warnOfIgnoredSettings(const StartupConfig& config, const Log& log) {
  // The reason, never the value: it may be a secret.
  for (const cloud::SettingProblem& problem : config.ignoredSettings)
    log.write(LogLevel::kWarn, "setting-ignored",
              {{"variable", problem.variable}, {"reason", problem.reason}});
}

}  // namespace ck
