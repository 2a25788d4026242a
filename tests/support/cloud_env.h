// Environment for a helper process in cloud mode over a local cloud store of
// the test's own, with its own state, temporary and home directories.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace ck::testing {

struct CloudEnv {
  TempDir root;
  std::string store = root.path() + "/store";
  std::string state = root.path() + "/state";
  std::string tmp = root.path() + "/tmp";

  CloudEnv();
  // `device` gives a second helper its own state and temporary directories on the same store.
  std::map<std::string, std::optional<std::string>> env(const std::string& device = "") const;
};

}  // namespace ck::testing
