// Odd things at the change-token path, and a state directory that holds a NUL,
// against the built helper: every pull still gets its summary, nothing outside
// the named directory is touched, and the helper lives on to a clean exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/environment_names.h"
#include "base/json_write.h"
#include "core/cloudkit_core.h"
#include "core/token_file_name.h"
#include "core/token_store.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/odd_files.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kContainer = "iCloud.odd";

enum class StoredToken { kKeep, kDrop };

Map pullIn(const std::string& stateDir, int req, StoredToken token = StoredToken::kKeep) {
  Map r{{"cmd", "pull"}, {"req", req}, {"container", kContainer}, {"stateDir", stateDir}};
  if (token == StoredToken::kDrop) r.set("dropToken", true);
  return r;
}

Map fullSummary(int req) {
  return Map{{"req", req}, {"ok", true}, {"count", 0}, {"hasMore", false}, {"incremental", false}};
}

TEST(TokenFile, OddPathsAreNoTokenAndTheHelperLivesOn) {
  TempDir root;
  fs::create_directories(root.file("tmp"));
  HelperProcess helper({}, {{"HOME", root.path()},
                            {"XDG_DATA_HOME", std::nullopt},
                            {"TMPDIR", root.file("tmp")},
                            {kLocalStoreVariable, root.file("store")},
                            {kStateDirVariable, root.file("state")},
                            {kLocalFaultsVariable, std::nullopt},
                            {kContainerVariable, std::nullopt},
                            {kProtocolOnlyVariable, std::nullopt}});
  helper.write(*writeJson(Map{{"cmd", "hello"}, {"req", 0}, {"container", kContainer}}) + "\n");
  Map hello = nextReply(helper);
  ASSERT_EQ(hello.find("zoneReady") ? *hello.find("zoneReady") : Value(), Value(true))
      << text(hello);

  int req = 0;
  for (const OddFile& odd : oddTokenFiles()) {
    if (odd.needsUnprivileged && ::geteuid() == 0) continue;
    SCOPED_TRACE(odd.label);
    std::string dir = root.file("state-" + odd.label);
    fs::create_directories(dir);
    odd.make(tokenFilePath(dir, kContainer, CloudKitCore::kDefaultZone));
    helper.write(*writeJson(pullIn(dir, ++req)) + "\n");
    EXPECT_EQ(nextReply(helper), fullSummary(req));
  }

  // Cut at the NUL, this state directory would be the file victim.txt.
  std::string dir = root.file("nul");
  fs::create_directories(dir);
  const std::string victim = dir + "/victim.txt";
  storeToken(victim, cloud::ServerChangeToken{"victim"});
  helper.write(*writeJson(pullIn(victim + std::string(1, '\0'), ++req, StoredToken::kDrop)) + "\n");
  EXPECT_EQ(nextReply(helper), fullSummary(req));
  EXPECT_EQ(readStoredToken(victim), cloud::ServerChangeToken{"victim"});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  EXPECT_EQ(helper.finish(), 0);
}

}  // namespace
}  // namespace ck::testing
