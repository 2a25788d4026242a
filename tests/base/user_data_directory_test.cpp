// The one rule for where per-user data goes by default, which the start-up
// settings, the core's state directory and the local cloud's store share.
#include "base/user_data_directory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fake_platform.h"

namespace ck {
namespace {

TEST(UserDataDirectory, TheDataDirectoryElseTheSharedTemporaryOne) {
  struct Case {
    const char* what;
    std::optional<std::string> supportDir;
    std::string expectedPath;
    bool expectedShared;
  };
  const Case cases[] = {
      {"the data directory", "/home/u/.local/share", "/home/u/.local/share", false},
      {"none: the temporary directory", std::nullopt, "/scratch", true},
      {"an empty one counts as none", "", "/scratch", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakePlatform platform;
    platform.supportDir = c.supportDir;
    platform.tmpDir = "/scratch";
    UserDataDirectory got = userDataDirectory(platform);
    EXPECT_EQ(got.path, c.expectedPath);
    EXPECT_EQ(got.sharedWithOtherUsers, c.expectedShared);
  }
}

}  // namespace
}  // namespace ck
