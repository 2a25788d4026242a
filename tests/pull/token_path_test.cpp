// Where a pull finds its change token: odd things at the token path, paths
// that hold a NUL byte, and names too long for one file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/environment_names.h"
#include "core/token_file_name.h"
#include "core/token_store.h"
#include "support/core_harness.h"
#include "support/json_line.h"
#include "support/odd_files.h"

namespace ck {
namespace {

using cloud::ServerChangeToken;
using testing::CoreHarness;

const Map kFullSummary{
    {"req", 1}, {"ok", true}, {"count", 0}, {"hasMore", false}, {"incremental", false}};

Map pullOnce(CoreHarness& h, Map request) {
  size_t before = h.sink.settle(std::chrono::milliseconds(0)).size();
  h.core->handle(std::move(request));
  auto lines = h.sink.waitFor(before + 1);
  EXPECT_EQ(lines.size(), before + 1);
  return lines.size() > before ? lines[before] : Map{};
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OddTokenPath : public ::testing::TestWithParam<testing::OddFile> {};

TEST_P(OddTokenPath, CountsAsNoTokenAndThePullGoesOn) {
  if (GetParam().needsUnprivileged && ::geteuid() == 0) GTEST_SKIP() << "root reads any mode";
  CoreHarness h;
  GetParam().make(h.core->tokenFilePath());
  EXPECT_EQ(pullOnce(h, Map{{"cmd", "pull"}, {"req", 1}}), kFullSummary);
  auto fetches = h.cloud.log().fetches;
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_FALSE(fetches[0].previousToken.has_value());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddTokenPath, ::testing::ValuesIn(testing::oddTokenFiles()),
                         [](const auto& row) { return row.param.label; });

// A path that holds a NUL is unusable as a whole: it is never cut at the NUL,
// which would read, replace or remove a file outside the named directory.
struct NulRow {
  std::string label;
  std::string leaf;  // appended to the directory, NUL included
  bool fromEnvironment;
};

class NulInStateDir : public ::testing::TestWithParam<NulRow> {};

TEST_P(NulInStateDir, TouchesNothingOutside) {
  CoreHarness h;
  testing::TempDir dir;
  // A token the cut path would read (incremental), replace or drop.
  const std::string victim = dir.file("victim.txt");
  storeToken(victim, ServerChangeToken{"victim"});
  const std::string stateDir = dir.path() + GetParam().leaf;
  Map request{{"cmd", "pull"}, {"req", 1}, {"dropToken", true}};
  if (GetParam().fromEnvironment) {
    h.platform.setEnv(kStateDirVariable, stateDir);
  } else {
    request.set("stateDir", stateDir);
  }
  EXPECT_EQ(pullOnce(h, request), kFullSummary);
  request.set("dropToken", false);
  // Nothing was stored either: the next pull is a full one again.
  EXPECT_EQ(pullOnce(h, request), kFullSummary);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(readStoredToken(victim), ServerChangeToken{"victim"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NulInStateDir,
    ::testing::Values(NulRow{"request_names_a_file", std::string("/victim.txt\0", 12), false},
                      NulRow{"environment_names_a_file", std::string("/victim.txt\0", 12), true}),
    [](const auto& row) { return row.param.label; });

// Container and zone names of any length keep incremental pulls working.
TEST(TokenPath, LongNamesStillStoreTheToken) {
  for (size_t length : {100u, 119u, 120u, 200u, 1000u}) {
    SCOPED_TRACE(length);
    CoreHarness h;
    Map request{{"cmd", "pull"},
                {"req", 1},
                {"container", "iCloud." + std::string(length, 'c')},
                {"zone", std::string(length, 'z')}};
    EXPECT_EQ(pullOnce(h, request), kFullSummary);
    Map second = pullOnce(h, request);
    EXPECT_EQ(second.find("incremental") ? *second.find("incremental") : Value(), Value(true));
    // One token file and nothing beside it.
    EXPECT_EQ(namesIn(h.state.path()).size(), 1u);
  }
}

}  // namespace
}  // namespace ck
