// The built helper, ending while a push is still waiting for the cloud,
// removes that push's spill files on its way out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "push_test_support.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

bool waitForFile(const std::string& directory, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!filesIn(directory).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SpillAtExit, FilesOfAPushInFlightAreRemoved) {
  TempDir root;
  std::string tmp = root.file("tmp");
  std::filesystem::create_directories(tmp);
  // The local cloud holds every modify far longer than the helper lives after its input ends.
  std::ofstream(root.file("faults.json")) << R"({"rules":[{"op":"modify","delayMs":30000}]})";
  HelperProcess helper({}, {{"HOME", root.path()},
                            {"XDG_DATA_HOME", std::nullopt},
                            {"TMPDIR", tmp},
                            {"CORVANTIS_ICLOUD_LOCAL_STORE", root.file("store")},
                            {"CORVANTIS_ICLOUD_STATE_DIR", root.file("state")},
                            {"CORVANTIS_ICLOUD_LOCAL_FAULTS", root.file("faults.json")},
                            {"CORVANTIS_ICLOUD_CONTAINER", std::nullopt},
                            {"CORVANTIS_ICLOUD_PROTOCOL_ONLY", std::nullopt}});
  helper.write(
      R"({"cmd":"hello","req":1})"
      "\n"
      R"({"cmd":"push","req":2,"notes":[{"name":"a","fields":{},"contentAsset":"private"}]})"
      "\n");
  ASSERT_TRUE(helper.readLine(10s).has_value()) << "no hello reply";
  ASSERT_TRUE(waitForFile(tmp, 10s)) << "the push wrote no spill file";
  EXPECT_EQ(contentsOf(tmp + "/" + filesIn(tmp)[0]), "private");

  std::string rest;
  EXPECT_EQ(helper.finish(&rest, 10s), 0);
  EXPECT_EQ(rest, "") << "the push cannot have finished";
  EXPECT_TRUE(filesIn(tmp).empty()) << "spill file left behind at exit";
}

}  // namespace
}  // namespace ck::testing
