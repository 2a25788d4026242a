#include "host/startup_config.h"

#include <algorithm>

#include "base/environment_names.h"
#include "base/user_data_directory.h"

namespace ck {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::optional<std::string> containerArgument(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (startsWith(args[i], "iCloud.") || startsWith(args[i], "com.apple.icloud.")) return args[i];
  return std::nullopt;
}

}  // namespace

StartupConfig readStartupConfig(const std::vector<std::string>& args, Platform& platform) {
  StartupConfig config;
  config.argContainer = containerArgument(args);
  config.envStateDir = platform.environment(kStateDirVariable);
  bool protocolOnly = std::find(args.begin(), args.end(), "--no-cloudkit") != args.end() ||
                      platform.environment(kProtocolOnlyVariable) == "1";
  config.mode = protocolOnly ? CoreMode::kProtocolOnly : CoreMode::kCloud;
  // An empty variable stays empty here: the core turns it into the data directory.
  config.startStateDir =
      config.envStateDir ? *config.envStateDir : userDataDirectory(platform).path;
  // Exactly as the backend choice reads the variable: anything but "web" is
  // the local cloud, or no cloud at all when the setting is unusable.
  config.backend = platform.environment(kBackendVariable) == "web" ? "web" : "local";
  return config;
}

}  // namespace ck
