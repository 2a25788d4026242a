// The switches that describe the helper, and an unknown one, through the
// built helper: what each prints where, and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/environment_names.h"
#include "build_config.h"
#include "support/command_run.h"

namespace ck::testing {
namespace {

using Outcome = CommandRun;

// Runs the helper with `args`, its input empty, its outputs kept.
Outcome runHelper(const std::vector<std::string>& args) {
  // The helper's path comes first, as argv[0], and the switches follow in the order given, which
  // matters because some rows below test two switches together.
  std::vector<std::string> argv{CK_HELPER_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv);
}

// One command line and what must come of it. The strings are fragments to look for rather than
// whole outputs, so a row stays true when the text around them changes.
struct SwitchCase {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> outHas;  // empty: nothing on standard output
  std::vector<std::string> errHas;  // empty: nothing on standard error
};

TEST(Switches, PrintWhatTheySayAndExitWithTheirStatus) {
  // The line feed belongs to the text looked for: were CK_VERSION 1.2, an output of
  // "cloudkit-helper 1.2.3" would not match.
  const std::string version = std::string("cloudkit-helper ") + CK_VERSION + "\n";
  // The help has to name each switch and each environment variable listed here. The variables come
  // from the shared constants, so renaming one there carries over to this check.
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
                                         kWebAuthTokenVariable,
                                         kWebSchemaVariable,
                                         kWebTransfersVariable};
  const std::vector<std::string> usage = {"usage: cloudkit-helper"};
  // The rows with two switches fix which one wins: --help over a later --version, and an unknown
  // switch over a known one on either side of it. A known switch given a value, as in
  // --no-cloudkit=1, counts as unknown, and so does one in capitals.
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
    // Names the command line in each failure, since all rows share the same assertions.
    SCOPED_TRACE(label);
    Outcome got = runHelper(c.args);
    EXPECT_EQ(got.status, c.status);
    // Compares emptiness both ways: output where the row lists none fails, and so does silence
    // where it lists some. Without this, an empty list would check nothing, as the loops below
    // would not run.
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
  // The line feed right after --token shows that the name ends there, with neither '=' nor a value
  // behind it.
  EXPECT_NE(got.err.find("unknown switch --token\n"), std::string::npos) << got.err;
  EXPECT_EQ(got.err.find("s3cr3t"), std::string::npos) << got.err;
}

}  // namespace
}  // namespace ck::testing
