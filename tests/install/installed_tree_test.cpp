// The build installed into a fresh prefix and the tree then moved elsewhere,
// as an application carries it: its helper answers a host through pipes from
// another working directory, and a self-contained tree finds every library but
// the C library's inside itself. Besides this build, the self-contained build
// of scripts/configure is checked when it has been built.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "build_config.h"
#include "support/backend_env.h"
#include "support/command_run.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

// One build tree to install from. `name` also becomes part of the test names, so it has to stay
// alphanumeric and differ between builds.
struct Build {
  std::string name;
  std::string dir;
  bool selfContained;
};

const Build kThisBuild{"ThisBuild", CK_BUILD_DIR, CK_THIS_BUILD_SELF_CONTAINED};
// May name the same directory as kThisBuild; selfContainedBuilds() compares the two so that one
// tree is not checked twice.
const Build kSelfContainedBuild{"SelfContainedBuild", CK_SELF_CONTAINED_BUILD_DIR, true};

void PrintTo(const Build& build, std::ostream* os) { *os << build.name << " " << build.dir; }

// Asks for both files because a directory that was configured but never compiled already has its
// install script, and `cmake --install` on it would fail instead of letting the test be skipped.
bool isBuilt(const Build& build) {
  return std::filesystem::exists(build.dir + "/cmake_install.cmake") &&
         std::filesystem::exists(build.dir + "/cloudkit-helper");
}

// A build installed with `cmake --install` into a prefix that is then renamed,
// so that nothing can lean on the path the install was given.
class InstalledTree {
 public:
  // A constructor cannot use the ASSERT macros, so the outcome is kept in installed_ and the
  // output in log_. A test has to assert installed() before it runs a program from the tree.
  explicit InstalledTree(const Build& build) {
    const std::string staged = root_.file("staged");
    CommandRun install = runCommand({CK_CMAKE_COMMAND, "--install", build.dir, "--prefix", staged});
    log_ = install.out + install.err;
    std::error_code moved;
    // Both names lie under root_, so this is a plain rename within one directory. The overload
    // with an error code does not throw: when the install left no staged tree, `moved` is set and
    // installed_ stays false.
    std::filesystem::rename(staged, prefix_, moved);
    installed_ = install.status == 0 && !moved;
  }

  bool installed() const { return installed_; }
  const std::string& log() const { return log_; }
  const std::string& prefix() const { return prefix_; }
  std::string program(const std::string& name) const { return prefix_ + "/bin/" + name; }
  // A directory outside the tree to run its programs from.
  std::string elsewhere() const {
    // Succeeds without error when the directory already exists, so a test may ask for it once for
    // the server and again for the helper.
    std::filesystem::create_directories(root_.file("elsewhere"));
    return root_.file("elsewhere");
  }

 private:
  // Has to be declared before prefix_, whose initializer calls root_.file(); members are
  // initialized in the order of their declaration.
  TempDir root_;
  std::string prefix_ = root_.file("moved");
  std::string log_;
  bool installed_ = false;
};

std::string notBuiltReason(const Build& build) {
  return "no build in " + build.dir +
         " (make one with: cmake --build \"$(scripts/configure self-contained)\")";
}

// Gives an empty string for a missing key or a value of another type, so that a malformed reply
// fails the comparison and gets printed instead of a null pointer being followed.
std::string stringAt(const Map& message, const std::string& key) {
  const Value* value = message.find(key);
  return value && value->isString() ? value->asString() : "";
}

using HelloRow = std::tuple<Build, Backend>;

class InstalledHelper : public ::testing::TestWithParam<HelloRow> {};

TEST_P(InstalledHelper, AnswersHelloFromAnotherDirectory) {
  const auto& [build, backend] = GetParam();
  // Checked before the InstalledTree is made, so that an absent build is reported as skipped and
  // not as a failed install.
  if (!isBuilt(build)) GTEST_SKIP() << notBuiltReason(build);
  InstalledTree tree(build);
  ASSERT_TRUE(tree.installed()) << tree.log();
  // The web row goes through the tree's own local-cloud-server.
  BackendEnv cloud(backend, {}, Program(tree.program("local-cloud-server"), tree.elsewhere()));
  HelperProcess helper({}, cloud.env(), {},
                       Program(tree.program("cloudkit-helper"), tree.elsewhere()));
  helper.write("{\"cmd\":\"hello\",\"req\":1}\n");
  Map hello = nextReply(helper, 60s);
  // A reply without `ok` is compared as a default Value, so the test fails with the reply's text
  // and does not dereference null.
  EXPECT_EQ(hello.find("ok") ? *hello.find("ok") : Value(), Value(true)) << text(hello);
  EXPECT_EQ(stringAt(hello, "account"), "available") << text(hello);
  EXPECT_EQ(stringAt(hello, "helperVersion"), CK_VERSION) << text(hello);
  EXPECT_EQ(stringAt(hello, "backend"), backend == Backend::kWeb ? "web" : "local") << text(hello);
  EXPECT_EQ(helper.finish(), 0);
}

// Two builds times the backends in kBothBackends. The suite has an empty instantiation prefix, so
// build name and backend name joined together are all that tells the rows apart.
INSTANTIATE_TEST_SUITE_P(, InstalledHelper,
                         ::testing::Combine(::testing::Values(kThisBuild, kSelfContainedBuild),
                                            kBothBackends),
                         [](const ::testing::TestParamInfo<HelloRow>& row) {
                           return std::get<0>(row.param).name + backendName(std::get<1>(row.param));
                         });

// The C library's own parts, which every system has and a tree must not carry.
bool isCLibrary(const std::string& soname) {
  // The whole soname must match, and `.so` must directly follow the listed name: libc.so.6 and
  // libm.so.6 are the C library's, while libcurl.so.4 is not, although it too starts with libc.
  static const std::regex kCLibrary(
      R"((ld-linux.*|linux-vdso.*|lib(c|m|dl|pthread|rt|resolv|util|anl|mvec)\.so.*))");
  return std::regex_match(soname, kCLibrary);
}

// The archives the build linked in, as its cache records them: `CK_ARCHIVE_<library>`.
std::vector<std::string> archivesLinkedBy(const Build& build) {
  // A cache that cannot be opened simply yields no lines and so an empty list, which the caller
  // reports as a failure.
  std::ifstream cache(build.dir + "/CMakeCache.txt");
  // A line such as CK_ARCHIVE_foo:FILEPATH=/x/libfoo.a yields foo. Entries whose value contains
  // NOTFOUND, as CMake stores for a failed search, are left out because nothing was linked from
  // them.
  static const std::regex kArchive(R"(CK_ARCHIVE_([A-Za-z0-9_+]+):FILEPATH=(.*))");
  std::vector<std::string> libraries;
  std::smatch match;
  for (std::string line; std::getline(cache, line);)
    if (std::regex_match(line, match, kArchive) &&
        match[2].str().find("NOTFOUND") == std::string::npos)
      libraries.push_back(match[1]);
  return libraries;
}

class SelfContainedTree : public ::testing::TestWithParam<Build> {};

// Looks at each program twice: readelf shows what was recorded at link time, and ldd shows where
// the loader really finds each library once the tree has been moved.
TEST_P(SelfContainedTree, FindsEveryLibraryButTheCLibraryInsideItself) {
  const Build& build = GetParam();
  if (!isBuilt(build)) GTEST_SKIP() << notBuiltReason(build);
  InstalledTree tree(build);
  ASSERT_TRUE(tree.installed()) << tree.log();
  const std::vector<std::string> archives = archivesLinkedBy(build);
  EXPECT_FALSE(archives.empty()) << "the build linked no archive in";
  for (const char* name : {"cloudkit-helper", "local-cloud-server"}) {
    SCOPED_TRACE(name);
    const std::string program = tree.program(name);
    CommandRun dynamic = runCommand({"readelf", "--dynamic", program});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    // Linkers write the search path under either tag, depending on their settings, so both are
    // accepted. Group 2 is the text between the brackets.
    static const std::regex kRunPath(R"(\((RPATH|RUNPATH)\)[^\[]*\[([^\]]*)\])");
    std::smatch runPath;
    ASSERT_TRUE(std::regex_search(dynamic.out, runPath, kRunPath)) << dynamic.out;
    // The loader replaces $ORIGIN with the directory of the program itself, which is what lets the
    // search path follow the tree when it is moved.
    EXPECT_NE(runPath[2].str().find("$ORIGIN"), std::string::npos) << runPath[0];
    // A library linked in from an archive leaves no NEEDED entry. The opening bracket pins the
    // start of the name, so for foo only an entry beginning [libfoo.so counts.
    for (const std::string& library : archives)
      EXPECT_EQ(dynamic.out.find("[lib" + library + ".so"), std::string::npos)
          << library << " was to be linked in:\n"
          << dynamic.out;

    CommandRun loaded = runCommand({"ldd", program});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // The address at the end is optional and the path is matched loosely, so that "libfoo.so.1 =>
    // not found" is matched as well. Its path is then "not found", which fails the prefix check
    // below. Lines without an arrow, such as the loader's own, are skipped.
    static const std::regex kResolved(R"(^\s*(\S+) => (.*?)(?: \(0x[0-9a-f]+\))?$)");
    std::istringstream lines(loaded.out);
    int shipped = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch resolved;
      if (!std::regex_match(line, resolved, kResolved)) continue;
      const std::string soname = resolved[1], path = resolved[2];
      if (isCLibrary(soname)) {
        // rfind with position 0 gives 0 only when the path starts with the prefix. The slash added
        // to the prefix keeps a sibling directory whose name merely begins the same way from
        // counting as inside.
        EXPECT_NE(path.rfind(tree.prefix() + "/", 0), 0u) << "the tree carries " << line;
      } else {
        EXPECT_EQ(path.rfind(tree.prefix() + "/", 0), 0u) << "from outside the tree: " << line;
        ++shipped;
      }
    }
    // Without this the loop would pass on output in which no line matched, or in which only the C
    // library's parts were listed.
    EXPECT_GT(shipped, 0) << loaded.out;
  }
}

// Leaves out this build when it is not self-contained, and the second entry when it is the same
// directory. The latter is listed even if it was never built; the test then skips it with the
// command that makes it.
std::vector<Build> selfContainedBuilds() {
  std::vector<Build> builds;
  if (kThisBuild.selfContained) builds.push_back(kThisBuild);
  if (kSelfContainedBuild.dir != kThisBuild.dir) builds.push_back(kSelfContainedBuild);
  return builds;
}

INSTANTIATE_TEST_SUITE_P(, SelfContainedTree, ::testing::ValuesIn(selfContainedBuilds()),
                         [](const ::testing::TestParamInfo<Build>& row) { return row.param.name; });

}  // namespace
}  // namespace ck::testing
