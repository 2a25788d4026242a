// Start-up settings from arguments and environment, and the main job loop.
#include <gtest/gtest.h>

#include "base/environment_names.h"
#include "host/job_loop.h"
#include "host/startup_config.h"
#include "support/fake_platform.h"

namespace ck {
namespace {

using testing::FakePlatform;

TEST(StartupConfig, StateDirectoryFallbacks) {
  FakePlatform p;
  p.supportDir = "/support";
  p.tmpDir = "/tmp/x";
  EXPECT_EQ(readStartupConfig({"prog"}, p).startStateDir, "/support");
  p.setEnv(kStateDirVariable, "/state");
  auto config = readStartupConfig({"prog"}, p);
  EXPECT_EQ(config.startStateDir, "/state");
  EXPECT_EQ(config.envStateDir, "/state");
  p.setEnv(kStateDirVariable, "");
  config = readStartupConfig({"prog"}, p);
  EXPECT_EQ(config.envStateDir, "");
  EXPECT_EQ(config.startStateDir, "");  // the core turns an empty path into the support directory
  p.unsetEnv(kStateDirVariable);
  p.supportDir = std::nullopt;
  EXPECT_EQ(readStartupConfig({"prog"}, p).startStateDir, "/tmp/x");
}

TEST(StartupConfig, SwitchMayBeTheProgramNameAndPrefixesNeedAnArgument) {
  FakePlatform p;
  EXPECT_EQ(readStartupConfig({"--no-cloudkit"}, p).mode, CoreMode::kProtocolOnly);
  EXPECT_FALSE(readStartupConfig({"iCloud.prog"}, p).argContainer);
  EXPECT_EQ(readStartupConfig({"prog", "x", "com.apple.icloud.a", "iCloud.b"}, p).argContainer,
            "com.apple.icloud.a");
  p.setEnv(kProtocolOnlyVariable, " 1");
  EXPECT_EQ(readStartupConfig({"prog"}, p).mode, CoreMode::kCloud);
}

// A job posted by a running job comes after those already queued.
TEST(JobLoop, RunsJobsInSubmissionOrder) {
  JobLoop loop;
  std::vector<int> order;
  loop.post([&] {
    order.push_back(1);
    loop.post([&] {
      order.push_back(4);
      loop.stop();
    });
  });
  loop.post([&] { order.push_back(2); });
  loop.post([&] { order.push_back(3); });
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace ck
