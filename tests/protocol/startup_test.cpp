// Start-up as a host sees it: arguments and environment decide the container
// and the mode that the first hello reports.
#include <gtest/gtest.h>

#include "base/environment_names.h"
#include "base/json_write.h"
#include "build_config.h"
#include "support/case_name.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// One row of the start-up table: what the helper is started with and what its first hello must
// then report.
struct StartupCase {
  const char* name;
  std::vector<std::string> args;
  // A nullopt value is kept as an entry of its own, distinct from an empty string, which one of
  // the rows sets.
  Env env;
  // Compared only in rows with protocolOnly set; in the others the value is not looked at.
  std::string container;  // reported by the hello
  bool protocolOnly;
};

// The rows pin down two rules. A container argument must start with one of two prefixes in exact
// case, and the first such argument wins. Protocol-only mode needs the switch or the variable set
// to exactly "1"; "true", "01" and an empty value leave it off, and "0" does not cancel the
// switch.
std::vector<StartupCase> startupCases() {
  const std::string kDefault = "iCloud.app.corvantis.notes";
  return {
      {"no arguments", {"--no-cloudkit"}, {}, kDefault, true},
      {"first container argument wins",
       {"iCloud.a", "--no-cloudkit", "iCloud.b"},
       {},
       "iCloud.a",
       true},
      {"switch before container", {"--no-cloudkit", "iCloud.x"}, {}, "iCloud.x", true},
      {"second prefix kept whole",
       {"--no-cloudkit", "com.apple.icloud.foo"},
       {},
       "com.apple.icloud.foo",
       true},
      {"prefix in other case is not a container",
       {"--no-cloudkit", "icloud.x", "ICLOUD.y"},
       {},
       kDefault,
       true},
      {"bare prefix qualifies", {"--no-cloudkit", "iCloud."}, {}, "iCloud.", true},
      {"other arguments ignored", {"x", "--no-cloudkit", "icloud"}, {}, kDefault, true},
      {"env 1 turns protocol-only on", {}, {{kProtocolOnlyVariable, "1"}}, kDefault, true},
      {"env true leaves it off", {}, {{kProtocolOnlyVariable, "true"}}, kDefault, false},
      {"env empty leaves it off", {}, {{kProtocolOnlyVariable, ""}}, kDefault, false},
      {"env 01 leaves it off", {}, {{kProtocolOnlyVariable, "01"}}, kDefault, false},
      {"switch wins over env", {"--no-cloudkit"}, {{kProtocolOnlyVariable, "0"}}, kDefault, true},
      {"container env waits for the first request... and applies to it",
       {"--no-cloudkit"},
       {{kContainerVariable, "iCloud.env"}},
       "iCloud.env",
       true},
  };
}

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupTest, HelloReportsContainerAndMode) {
  const StartupCase& c = GetParam();
  // Declared before the helper, so it is destroyed after it and the directory outlives the process
  // object that uses it.
  TempDir home;
  // The row's settings must go in first, because emplace leaves an existing key alone. The row
  // with "1" for kProtocolOnlyVariable keeps it, while rows that do not mention the variable get
  // nullopt below.
  Env env = c.env;
  env.emplace("HOME", home.path());
  env.emplace("XDG_DATA_HOME", std::nullopt);
  // The local store goes into the temporary directory, so rows that run with the local backend
  // start from a store of their own.
  env.emplace(kLocalStoreVariable, home.file("store"));
  env.emplace(kContainerVariable, std::nullopt);
  env.emplace(kProtocolOnlyVariable, std::nullopt);
  env.emplace(kStateDirVariable, std::nullopt);
  HelperProcess helper(c.args, env);
  helper.write("{\"cmd\":\"hello\",\"req\":1}\n");
  auto line = helper.readLine();
  // The reply is dereferenced from here on, so a missing or unreadable line has to end the test at
  // once.
  ASSERT_TRUE(line);
  auto reply = parseLine(*line);
  ASSERT_TRUE(reply) << *line;
  // Every hello names the helper's version and the cloud behind it.
  EXPECT_EQ(reply->find("helperVersion") ? *reply->find("helperVersion") : Value(),
            Value(CK_VERSION))
      << *line;
  // The backend follows from the mode alone: none of the rows chooses one, so outside
  // protocol-only mode the local one is expected.
  EXPECT_EQ(reply->find("backend") ? *reply->find("backend") : Value(),
            Value(c.protocolOnly ? "protocolOnly" : "local"))
      << *line;
  if (c.protocolOnly) {
    EXPECT_EQ(*reply->find("account"), Value("protocolOnly")) << *line;
    EXPECT_EQ(*reply->find("container"), Value(c.container)) << *line;
  } else {
    // The account's exact value is left open here. It must be present and differ from
    // "protocolOnly", and the reply must not carry a protocolOnly key.
    ASSERT_TRUE(reply->find("account")) << *line;
    EXPECT_NE(*reply->find("account"), Value("protocolOnly")) << *line;
    EXPECT_FALSE(reply->contains("protocolOnly")) << *line;
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, StartupTest, ::testing::ValuesIn(startupCases()), CaseName());

// Backend settings that cannot work: the helper still starts, answers each
// command with the reason, and ends cleanly.
TEST(StartupBackend, UnusableBackendSettingsAnswerEveryCommandWithAnError) {
  // With the backend hello names: the one asked for, the local one for a
  // value that names none.
  const std::pair<Env, const char*> cases[] = {
      {{{kBackendVariable, "web"}, {kWebAPITokenVariable, std::nullopt}}, "web"},
      {{{kBackendVariable, "cloud"}}, "local"},
      {{{kBackendVariable, "web"}, {kWebAPITokenVariable, "k"}, {kWebSignInPortVariable, "0"}},
       "web"},
      {{{kBackendVariable, "web"}, {kWebAPITokenVariable, "k"}, {kWebTransfersVariable, "33"}},
       "web"},
  };
  for (const auto& [settings, backend] : cases) {
    // The map is sorted, so begin() is the entry with the smallest variable name, not the first
    // one written. Its value may be nullopt, hence value_or.
    SCOPED_TRACE(settings.begin()->second.value_or("") + " " + std::to_string(settings.size()));
    TempDir home;
    // As in the test above, the case's own settings go in first and emplace only fills in what
    // they leave out.
    Env env = settings;
    env.emplace("HOME", home.path());
    env.emplace(kLocalStoreVariable, home.file("store"));
    env.emplace(kStateDirVariable, home.file("state"));
    env.emplace(kProtocolOnlyVariable, std::nullopt);
    HelperProcess helper({}, env);
    // Both commands go out in one write, before any reply is read. The loop then expects one reply
    // to each, in the order sent.
    helper.write("{\"cmd\":\"hello\",\"req\":1}\n{\"cmd\":\"pull\",\"req\":2}\n");
    for (int req = 1; req <= 2; ++req) {
      Map reply = nextReply(helper);
      EXPECT_EQ(*reply.find("req"), Value(req)) << *writeJson(reply);
      EXPECT_EQ(*reply.find("ok"), Value(false)) << *writeJson(reply);
      // This stops the test when the key is missing, since the next line dereferences it.
      ASSERT_TRUE(reply.find("error")) << *writeJson(reply);
      // All four cases give the same error code, whether the token is missing, the backend is
      // unknown or a number is refused.
      EXPECT_EQ(*reply.find("error"), Value("bad-container"));
      if (req == 1) {
        // Only the reply to hello is checked for the backend, which is named even though the
        // command fails.
        EXPECT_EQ(*reply.find("backend"), Value(backend)) << *writeJson(reply);
      }
    }
    // Exit status 0 shows that bad settings are reported in the replies and do not count as a
    // failed run.
    EXPECT_EQ(helper.finish(), 0);
  }
}

}  // namespace
}  // namespace ck::testing
