// The built helper and its spill files: a push still waiting for the cloud
// when the helper ends, by the end of its input or by a signal, leaves no
// file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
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

class SpillAtExit : public ::testing::Test {
 protected:
  SpillAtExit() {
    std::filesystem::create_directories(tmp);
    // The local cloud holds every modify far longer than the helper lives after its input ends.
    std::ofstream(root.file("faults.json")) << R"({"rules":[{"op":"modify","delayMs":30000}]})";
  }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", root.path()},
            {"XDG_DATA_HOME", std::nullopt},
            {"TMPDIR", tmp},
            {"CORVANTIS_ICLOUD_LOCAL_STORE", root.file("store")},
            {"CORVANTIS_ICLOUD_STATE_DIR", root.file("state")},
            {"CORVANTIS_ICLOUD_LOCAL_FAULTS", root.file("faults.json")},
            {"CORVANTIS_ICLOUD_CONTAINER", std::nullopt},
            {"CORVANTIS_ICLOUD_PROTOCOL_ONLY", std::nullopt}};
  }

  // Starts a push of one note and waits until its spill file exists.
  void startPush(HelperProcess& helper) {
    helper.write(
        R"({"cmd":"hello","req":1})"
        "\n"
        R"({"cmd":"push","req":2,"notes":[{"name":"a","fields":{},"contentAsset":"private"}]})"
        "\n");
    ASSERT_TRUE(helper.readLine(30s).has_value()) << "no hello reply";
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!hasSpillFile() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(hasSpillFile()) << "the push wrote no spill file";
  }

  bool hasSpillFile() const {
    auto names = filesIn(tmp);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return n.rfind("cv-ck-", 0) == 0; });
  }

  TempDir root;
  std::string tmp = root.file("tmp");
};

TEST_F(SpillAtExit, EndOfInputRemovesTheFilesOfAPushInFlight) {
  HelperProcess helper({}, env());
  ASSERT_NO_FATAL_FAILURE(startPush(helper));
  EXPECT_EQ(contentsOf(tmp + "/" + filesIn(tmp)[0]), "private");

  std::string rest;
  EXPECT_EQ(helper.finish(&rest, 30s), 0);
  EXPECT_EQ(rest, "") << "the push cannot have finished";
  EXPECT_TRUE(filesIn(tmp).empty()) << "spill file left behind at exit";
}

TEST_F(SpillAtExit, TerminationSignalsEndLikeTheEndOfInput) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    HelperProcess helper({}, env());
    ASSERT_NO_FATAL_FAILURE(startPush(helper));
    ASSERT_EQ(::kill(helper.pid(), signal), 0);
    // The input stays open: only the signal can end the helper.
    EXPECT_EQ(helper.waitForEnd(30s), 0);
    EXPECT_TRUE(filesIn(tmp).empty()) << "spill file left behind";
  }
}

}  // namespace
}  // namespace ck::testing
