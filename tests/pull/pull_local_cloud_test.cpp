// The change token through the built helper and the local cloud: it survives a
// restart of the process, and a later pull streams only what changed since.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/environment_names.h"
#include "base/json_write.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

// Runs the helper as a separate process and talks to it in JSON lines through `ask`, which gathers
// the lines up to the summary. Store, state and home directories all lie under one temporary root.
// Passing the same root to two processes in turn is what lets the second find the records and the
// token the first left behind. The first process pushes two notes and pulls them in full; the
// second must then get nothing, and after further edits only those edits.
std::map<std::string, std::optional<std::string>> cloudEnv(const TempDir& root) {
  return {{"HOME", root.path()},
          {"XDG_DATA_HOME", std::nullopt},
          {"TMPDIR", root.path()},
          {kLocalStoreVariable, root.file("store")},
          {kStateDirVariable, root.file("state")},
          {kLocalFaultsVariable, std::nullopt},
          {kContainerVariable, std::nullopt},
          {kProtocolOnlyVariable, std::nullopt}};
}

// Sends one request (a literal that may span lines) and returns its lines up
// to and including the one with `ok`.
std::vector<Map> ask(HelperProcess& helper, std::string request) {
  // A request ends at its line break, so breaks inside the literal become spaces, which JSON
  // allows between tokens.
  std::replace(request.begin(), request.end(), '\n', ' ');
  helper.write(request + "\n");
  std::vector<Map> lines;
  // Also ends when no line arrives within 30 seconds, so the result can be empty or lack a
  // summary.
  while (auto line = helper.readLine(30s)) {
    // Text that does not parse is kept under its own key, so it appears in the failure output
    // instead of vanishing.
    lines.push_back(parseLine(*line).value_or(Map{{"unparsable", *line}}));
    if (lines.back().contains("ok")) break;
  }
  return lines;
}

TEST(PullLocalCloud, TokenSurvivesARestartAndLaterPullsAreIncremental) {
  TempDir root;
  {
    HelperProcess helper({}, cloudEnv(root));
    auto hello = ask(helper, R"({"cmd":"hello","req":1})");
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_EQ(*hello[0].find("zoneReady"), Value(true)) << ::testing::PrintToString(hello[0]);
    auto push = ask(helper, R"({"cmd":"push","req":2,"notes":[
        {"name":"a","fields":{"title":"A"}},{"name":"b","fields":{"title":"B"}}]})");
    ASSERT_EQ(push.back().find("ok")->asBool(), true) << ::testing::PrintToString(push.back());

    auto full = ask(helper, R"({"cmd":"pull","req":3})");
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[2], obj(R"({"req":3,"ok":true,"count":2,"hasMore":false,"incremental":false})"));
    // The first process has to exit before the next one starts, so the token can only come from
    // disk.
    EXPECT_EQ(helper.finish(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(
      root.file("state/change-token-iCloud.app.corvantis.notes_Corvantis.bin")));

  HelperProcess restarted({}, cloudEnv(root));
  auto nothing = ask(restarted, R"({"cmd":"pull","req":1})");
  ASSERT_EQ(nothing.size(), 1u);
  // Records a and b already went out in the first process's pull, so the stored token leaves
  // nothing to stream.
  EXPECT_EQ(nothing[0], obj(R"({"req":1,"ok":true,"count":0,"hasMore":false,"incremental":true})"));

  ask(restarted, R"({"cmd":"push","req":2,"notes":[{"name":"a","fields":{"title":"A2"}}],
                     "delete":["b"]})");
  auto changes = ask(restarted, R"({"cmd":"pull","req":3})");
  ASSERT_EQ(changes.size(), 3u);
  // Keyed by name because the test does not depend on whether the change or the deletion comes
  // first.
  std::map<std::string, Map> byName;
  for (size_t i = 0; i < 2; ++i) byName[changes[i].find("name")->asString()] = changes[i];
  EXPECT_EQ(byName["a"], obj(R"({"req":3,"kind":"note","name":"a","fields":{"title":"A2"}})"));
  EXPECT_EQ(byName["b"], obj(R"({"req":3,"kind":"deleted","name":"b"})"));
  EXPECT_EQ(changes[2], obj(R"({"req":3,"ok":true,"count":2,"hasMore":false,"incremental":true})"));
  EXPECT_EQ(restarted.finish(), 0);
}

}  // namespace
}  // namespace ck::testing
