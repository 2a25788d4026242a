// scripts/check-layers over small source trees: it passes the includes the
// layer order allows and names each one it does not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace ck::testing {
namespace {

// Writes a small source tree to a temporary directory, runs the check-layers script on it and
// compares exit status and output. The test starts from one tree that obeys the order and adds one
// case's files to it, so a complaint can be traced to that addition. A passing run has status 0
// and prints nothing, while a refused one has status 1 and names the include or folder at fault.
struct ScriptRun {
  int status;
  std::string output;
};

// Runs the script on `tree` (path -> text), with its output.
ScriptRun checkLayers(const std::map<std::string, std::string>& tree) {
  TempDir dir;
  for (const auto& [path, text] : tree) {
    std::filesystem::path file = std::filesystem::path(dir.path()) / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Standard error is merged into the pipe, so a message is caught whichever stream the script
  // prints it on.
  std::string command =
      std::string(CK_SOURCE_DIR) + "/scripts/check-layers " + dir.path() + " 2>&1";
  // Status -1 matches neither expected value, so a run that could not be started fails the test in
  // both kinds of case.
  ScriptRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  // The output is read to its end before pclose waits for the script; waiting first could block
  // for good on a full pipe.
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = ::pclose(pipe);
  // A script ended by a signal has no exit status and is reported as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string including(std::initializer_list<const char*> headers) {
  std::string text = "#include <vector>\n#include \"build_config.h\"\n";
  for (const char* header : headers) text += std::string("#include \"") + header + "\"\n";
  return text;
}

TEST(CheckLayers, PassesWhatTheOrderAllowsAndNamesWhatItDoesNot) {
  // Every layer of the order, each including the ones below it.
  const std::map<std::string, std::string> allowed = {
      {"base/a.h", ""},
      {"base/b.cpp", including({"base/a.h"})},
      {"cloud/error.h", including({"base/a.h"})},
      {"cloud/local/l.h", including({"cloud/error.h"})},
      {"cloud/web/w.h", including({"cloud/error.h", "base/a.h"})},
      {"cloud/backend_table.h", including({"cloud/error.h"})},
      {"cloud/backend_table.cpp", including({"cloud/local/l.h", "cloud/web/w.h"})},
      {"core/c.h", including({"cloud/error.h"})},
      {"commands/h.cpp", including({"core/c.h"})},
      {"pull/p.h", including({"core/c.h"})},
      {"push/s.h", ""},
      {"http/f.h", including({"base/a.h"})},
      {"host/m.cpp", including({"cloud/backend_table.h", "push/s.h", "cloud/web/w.h", "http/f.h"})},
      {"server/s.cpp", including({"cloud/local/l.h", "cloud/web/w.h", "http/f.h"})},
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> added;
    // A part of the expected message, so a case may leave out the path or the end of the line.
    std::string named;  // empty: passes
  };
  const Case cases[] = {
      {"the order itself", {}, ""},
      {"a layer above",
       {{"base/x.h", including({"cloud/error.h"})}},
       "src/base/x.h:3: base includes cloud, a layer above it"},
      {"cloud reaching into a backend",
       {{"cloud/x.cpp", including({"cloud/local/l.h"})}},
       "cloud includes cloud/local, a layer above it"},
      {"cloud including the table",
       {{"cloud/x.cpp", including({"cloud/backend_table.h"})}},
       "cloud includes cloud/backend_table, a layer above it"},
      {"a backend including another",
       {{"cloud/web/x.cpp", including({"cloud/local/l.h"})}},
       "src/cloud/web/x.cpp:3: cloud/web includes its peer cloud/local"},
      {"a new backend is a peer too",
       {{"cloud/native/x.cpp", including({"cloud/web/w.h"})}},
       "cloud/native includes its peer cloud/web"},
      {"a command including another",
       {{"commands/x.cpp", including({"pull/p.h"})}},
       "commands includes its peer pull"},
      {"the HTTP front including the server",
       {{"http/x.cpp", including({"server/s.cpp"})}},
       "http includes server, a layer above it"},
      {"the server including the host",
       {{"server/x.cpp", including({"host/m.cpp"})}},
       "server includes its peer host"},
      {"an indented include",
       {{"core/x.h", "#if 1\n#  include \"host/m.cpp\"\n#endif\n"}},
       "src/core/x.h:2: core includes host"},
      {"a folder outside the order",
       {{"extra/x.h", ""}},
       "folder extra has no place in the layer order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> tree = allowed;
    // insert keeps the existing text when a path is already in the tree, so a case has to use new
    // paths: "base/x.h" works, "base/a.h" would change nothing.
    tree.insert(c.added.begin(), c.added.end());
    ScriptRun run = checkLayers(tree);
    if (c.named.empty()) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output, "");
    } else {
      EXPECT_EQ(run.status, 1) << run.output;
      // On failure find gives npos, and the whole output is printed to show what was said instead.
      EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    }
  }
}

}  // namespace
}  // namespace ck::testing
