#include "host/startup_config.h"

#include <algorithm>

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
  config.envStateDir = platform.environment("CORVANTIS_ICLOUD_STATE_DIR");
  if (std::find(args.begin(), args.end(), "--no-cloudkit") != args.end()) {
    config.protocolOnly = true;
  } else {
    config.protocolOnly = platform.environment("CORVANTIS_ICLOUD_PROTOCOL_ONLY") == "1";
  }
  if (config.envStateDir) {
    config.startStateDir = *config.envStateDir;
  } else if (auto support = platform.applicationSupportDirectory()) {
    config.startStateDir = *support;
  } else {
    config.startStateDir = platform.temporaryDirectory();
  }
  return config;
}

}  // namespace ck
