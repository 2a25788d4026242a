// The Debian package CPack makes of this build: it holds the programs and
// their documents, and depends on the package of every library the helper
// loads, so that installing it on a bare system brings what the helper needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "support/command_run.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The Debian package that holds the file at `path` ("" when none does). The
// package database may name a library by its /lib or by its /usr/lib path.
std::string packageOwning(const std::filesystem::path& path) {
  std::string canonical = std::filesystem::canonical(path).string();
  std::vector<std::string> names = {path.string(), canonical};
  if (canonical.rfind("/usr/", 0) == 0) names.push_back(canonical.substr(4));
  for (const std::string& name : names) {
    CommandRun owner = runCommand({"dpkg-query", "--search", name});
    if (owner.status == 0) return owner.out.substr(0, owner.out.find(':'));
  }
  return "";
}

// The packages that hold the libraries the built helper names as needed, found
// where the loader finds them.
std::set<std::string> packagesOfLibrariesNeededBy(const std::string& program) {
  std::map<std::string, std::string> loadedFrom;  // soname -> path
  static const std::regex kResolved(R"(^\s*(\S+) => (/\S+))");
  std::istringstream lines(runCommand({"ldd", program}).out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch resolved;
    if (std::regex_search(line, resolved, kResolved)) loadedFrom[resolved[1]] = resolved[2];
  }
  const std::string dynamic = runCommand({"readelf", "--dynamic", program}).out;
  static const std::regex kNeeded(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  std::set<std::string> packages;
  for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), kNeeded), end; it != end; ++it) {
    auto found = loadedFrom.find((*it)[1]);
    packages.insert(found == loadedFrom.end() ? "" : packageOwning(found->second));
  }
  return packages;
}

// The package names of a Depends field ("libc6 (>= 2.34), libcurl4 (>= 7.16.2)").
std::set<std::string> packagesNamedIn(const std::string& depends) {
  std::set<std::string> names;
  static const std::regex kName(R"((?:^|[,|])\s*([a-z0-9][a-z0-9+.-]*))");
  for (std::sregex_iterator it(depends.begin(), depends.end(), kName), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

// cpack first brings the build up to date, as from the command line; after
// the build that precedes the tests, that step finds nothing to do.
TEST(DebianPackage, HoldsTheProgramsAndDependsOnWhatTheHelperLoads) {
  TempDir out;
  CommandRun cpack =
      runCommand({CK_CPACK_COMMAND, "-G", "DEB", "--config",
                  std::string(CK_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path()});
  ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
  const std::string package =
      out.file(std::string("cloudkit-helper_") + CK_VERSION + "_" +
               firstLine(runCommand({"dpkg", "--print-architecture"}).out) + ".deb");
  ASSERT_TRUE(std::filesystem::exists(package)) << cpack.out;

  EXPECT_EQ(runCommand({"dpkg-deb", "--field", package, "Package"}).out, "cloudkit-helper\n");
  EXPECT_EQ(runCommand({"dpkg-deb", "--field", package, "Version"}).out,
            std::string(CK_VERSION) + "\n");
  const std::string contents = runCommand({"dpkg-deb", "--contents", package}).out;
  for (const char* file : {"./usr/bin/cloudkit-helper", "./usr/bin/local-cloud-server",
                           "./usr/share/doc/cloudkit-helper/protocol.md",
                           "./usr/share/doc/cloudkit-helper/protocol.schema.json"})
    EXPECT_NE(contents.find(std::string(" ") + file + "\n"), std::string::npos)
        << file << " missing:\n"
        << contents;

  const std::string depends = runCommand({"dpkg-deb", "--field", package, "Depends"}).out;
  const std::set<std::string> needed = packagesOfLibrariesNeededBy(CK_HELPER_PATH);
  EXPECT_TRUE(needed.count("libc6")) << "the helper's libraries were not found";
  for (const std::string& owner : needed) {
    ASSERT_FALSE(owner.empty()) << "a library the helper needs was not found in any package";
    EXPECT_TRUE(packagesNamedIn(depends).count(owner))
        << owner << " missing from Depends: " << depends;
  }
}

}  // namespace
}  // namespace ck::testing
