#include "support/cloud_env.h"

#include <filesystem>

namespace ck::testing {

CloudEnv::CloudEnv() {
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(tmp + "-b");
}

std::map<std::string, std::optional<std::string>> CloudEnv::env(const std::string& device) const {
  return {
      {"HOME", root.path()},
      {"XDG_DATA_HOME", std::nullopt},
      {"TMPDIR", tmp + device},
      {"CORVANTIS_ICLOUD_LOCAL_STORE", store},
      {"CORVANTIS_ICLOUD_STATE_DIR", state + device},
      {"CORVANTIS_ICLOUD_LOCAL_FAULTS", root.path() + "/faults" + device + ".json"},
      {"CORVANTIS_ICLOUD_CONTAINER", std::nullopt},
      {"CORVANTIS_ICLOUD_PROTOCOL_ONLY", std::nullopt},
  };
}

}  // namespace ck::testing
