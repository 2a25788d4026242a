// Where the default cloud keeps its store, and that it reads its fault plan
// from the environment.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/environment_names.h"
#include "cloud/backend_table.h"
#include "local_cloud_client.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace ck::cloud::testing {
namespace {

// Checks where the default service puts its store for a given environment and platform
// directories, that a fault plan named there takes effect, and what a caller sees when the store
// cannot be made. Services are judged from outside, by the reply to a blocking call and by what
// lies on disk. Store paths sit under the test's own temporary directory, so no real per-user
// store is touched.
TEST(StoreLocation, TheDefaultCloudIsTheLocalStoreAtItsConfiguredPlace) {
  ck::testing::TempDir dir;
  struct Case {
    const char* what;
    std::optional<std::string> storeVariable;
    std::optional<std::string> supportDir;
    std::string expected;
  };
  const Case cases[] = {
      {"variable wins", dir.file("explicit"), dir.file("support"), dir.file("explicit")},
      {"empty variable counts as unset", "", dir.file("support"),
       dir.file("support") + "/corvantis-local-cloud"},
      {"per-user data directory", std::nullopt, dir.file("support"),
       dir.file("support") + "/corvantis-local-cloud"},
      {"per-user name in the temporary directory without one", std::nullopt, std::nullopt,
       dir.file("tmp") + "/corvantis-local-cloud-" + std::to_string(::geteuid())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ck::testing::FakePlatform platform;
    platform.supportDir = c.supportDir;
    platform.tmpDir = dir.file("tmp");
    // A missing variable stays unset while an empty one is set to "", so the second and third rows
    // reach the same path by different routes.
    if (c.storeVariable) platform.setEnv(kLocalStoreVariable, *c.storeVariable);
    auto service = makeDefaultCloudService(platform);
    ASSERT_TRUE(service);
    EXPECT_FALSE(std::filesystem::exists(c.expected)) << "created on first use only";
    {
      auto db = service->containerWithIdentifier("iCloud.test")->privateCloudDatabase();
      EXPECT_TRUE(saveZone(*db, ZoneID{"Z"}).zone);
    }
    EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    // The service's thread may still be closing the store after the last
    // callback; its end waits for that, so nothing writes there meanwhile.
    service.reset();
    // The second and third rows expect the same path, so a store left behind by one would fail the
    // next one's check that nothing exists yet.
    std::filesystem::remove_all(c.expected);
  }
}

TEST(StoreLocation, TheFaultPlanComesFromTheEnvironment) {
  ck::testing::TempDir dir;
  ck::testing::FakePlatform platform;
  platform.setEnv(kLocalStoreVariable, dir.file("store"));
  platform.setEnv(kLocalFaultsVariable, dir.file("plan.json"));
  // The stream is a temporary that closes at the end of this statement, so the plan is complete on
  // disk before the service is made.
  std::ofstream(dir.file("plan.json")) << R"({"accountStatus": 2})";
  auto service = makeDefaultCloudService(platform);
  EXPECT_EQ(accountStatus(*service->containerWithIdentifier("iCloud.test")).status, kRestricted);
}

TEST(StoreLocation, AStoreThatCannotBeCreatedFailsOperationsWithAnError) {
  ck::testing::TempDir dir;
  // A regular file as the parent stops the directory from being made for any user, root included,
  // which permission bits would not.
  std::ofstream(dir.file("a-file")) << "in the way";
  auto service = local::makeLocalCloudService({dir.file("a-file") + "/store", std::nullopt});
  auto db = service->containerWithIdentifier("iCloud.test")->privateCloudDatabase();
  ZoneReply reply = saveZone(*db, ZoneID{"Z"});
  EXPECT_FALSE(reply.zone);
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->domain, kErrorDomain);
  EXPECT_EQ(reply.error->code, 6);
}

}  // namespace
}  // namespace ck::cloud::testing
