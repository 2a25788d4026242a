// The switches that describe the helper, and an unknown one, through the
// built helper: what each prints where, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "base/environment_names.h"
#include "build_config.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

extern char** environ;

namespace ck::testing {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the helper with `args`, its input empty, its outputs kept in files.
Outcome runHelper(const std::vector<std::string>& args) {
  TempDir dir;
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
  std::vector<char*> argv{const_cast<char*>(CK_HELPER_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  Outcome outcome;
  int spawned = posix_spawn(&pid, CK_HELPER_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return outcome;
  int wait = 0;
  if (::waitpid(pid, &wait, 0) == pid && WIFEXITED(wait)) outcome.status = WEXITSTATUS(wait);
  outcome.out = contentsOf(outPath);
  outcome.err = contentsOf(errPath);
  return outcome;
}

struct SwitchCase {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> outHas;  // empty: nothing on standard output
  std::vector<std::string> errHas;  // empty: nothing on standard error
};

TEST(Switches, PrintWhatTheySayAndExitWithTheirStatus) {
  const std::string version = std::string("cloudkit-helper ") + CK_VERSION + "\n";
  const std::vector<std::string> help = {"usage:",
                                         "--no-cloudkit",
                                         "--sign-in",
                                         "--token-stdin",
                                         "--sign-out",
                                         "--version",
                                         "--help",
                                         kContainerVariable,
                                         kStateDirVariable,
                                         kProtocolOnlyVariable,
                                         kBackendVariable,
                                         kLocalStoreVariable,
                                         kLocalFaultsVariable,
                                         kLogVariable,
                                         kWebURLVariable,
                                         kWebEnvironmentVariable,
                                         kWebAPITokenVariable,
                                         kWebSignInPortVariable,
                                         kWebAuthTokenVariable};
  const std::vector<std::string> usage = {"usage: cloudkit-helper"};
  const SwitchCase cases[] = {
      {{"--version"}, 0, {version}, {}},
      {{"iCloud.x", "--version", "--no-cloudkit"}, 0, {version}, {}},
      {{"--help"}, 0, help, {}},
      {{"--help", "--version"}, 0, help, {}},
      {{"--bogus"}, 2, {}, {"unknown switch --bogus\n", usage[0]}},
      {{"-v", "--version"}, 2, {}, {"unknown switch -v\n", usage[0]}},
      {{"--no-cloudkit=1"}, 2, {}, {"unknown switch --no-cloudkit\n", usage[0]}},
      {{"--NO-CLOUDKIT"}, 2, {}, {"unknown switch --NO-CLOUDKIT\n", usage[0]}},
      {{"--sign-in", "--tokens-stdin"}, 2, {}, {"unknown switch --tokens-stdin\n", usage[0]}},
  };
  for (const SwitchCase& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    Outcome got = runHelper(c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out.empty(), c.outHas.empty()) << got.out;
    EXPECT_EQ(got.err.empty(), c.errHas.empty()) << got.err;
    for (const std::string& text : c.outHas)
      EXPECT_NE(got.out.find(text), std::string::npos) << text << " in\n" << got.out;
    for (const std::string& text : c.errHas)
      EXPECT_NE(got.err.find(text), std::string::npos) << text << " in\n" << got.err;
  }
}

// The value after '=' may be a secret, so the usage names the switch alone.
TEST(Switches, AnUnknownSwitchIsNamedWithoutItsValue) {
  Outcome got = runHelper({"--token=s3cr3t-value"});
  EXPECT_EQ(got.status, 2);
  EXPECT_NE(got.err.find("unknown switch --token\n"), std::string::npos) << got.err;
  EXPECT_EQ(got.err.find("s3cr3t"), std::string::npos) << got.err;
}

}  // namespace
}  // namespace ck::testing
