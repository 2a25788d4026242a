/*
 * Gives the helpers of one test their environment: the device suffix separates state, temporary
 * directory and fault plan path, while HOME and the store stay shared.
 */
#include "support/cloud_env.h"

#include <filesystem>

#include "base/environment_names.h"

namespace ck::testing {

CloudEnv::CloudEnv() {
  std::filesystem::create_directories(tmp);
  // Made up front for device "-b", since env() only names paths.
  std::filesystem::create_directories(tmp + "-b");
}

std::map<std::string, std::optional<std::string>> CloudEnv::env(const std::string& device) const {
  return {
      {"HOME", root.path()},
      {"XDG_DATA_HOME", std::nullopt},
      {"TMPDIR", tmp + device},
      {kLocalStoreVariable, store},
      {kStateDirVariable, state + device},
      {kLocalFaultsVariable, root.path() + "/faults" + device + ".json"},
      {kContainerVariable, std::nullopt},
      {kProtocolOnlyVariable, std::nullopt},
      {kLogVariable, std::nullopt},
  };
}

}  // namespace ck::testing
