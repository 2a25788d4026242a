// The built helper and its spill files: a push still waiting for the cloud
// when the helper ends, by the end of its input or by a signal, leaves no
// file behind; the files of a helper that was killed are removed by the next
// helper on the same temporary directory, and only those.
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

#include "push/spill_file.h"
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

TEST_F(SpillAtExit, FilesOfAKilledHelperGoWhenTheNextOneStarts) {
  {
    HelperProcess killed({}, env());
    ASSERT_NO_FATAL_FAILURE(startPush(killed));
    ::kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.finish(nullptr, 30s), 128 + SIGKILL);
  }
  ASSERT_TRUE(hasSpillFile()) << "a kill removes nothing";

  HelperProcess next({"--no-cloudkit"}, env());
  // Start-up is over once the first reply is out.
  next.write("{\"cmd\":\"hello\",\"req\":1}\n");
  ASSERT_TRUE(next.readLine(30s).has_value());
  EXPECT_TRUE(filesIn(tmp).empty());
  EXPECT_EQ(next.finish(), 0);
}

// Files of the spill form that a test makes itself: a live helper's file
// (locked by the test, as its owner would), a dead one's, and names that only
// look alike.
TEST_F(SpillAtExit, TheStartSweepTakesOnlyUnlockedFilesOfTheSpillForm) {
  struct Planted {
    std::string name;
    bool locked;
    bool swept;
  };
  const std::string uuid = newUUIDString();
  std::string lower = uuid;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const Planted planted[] = {
      {"cv-ck-" + newUUIDString() + ".txt", false, true},
      {".cv-ck-" + newUUIDString() + ".partial", false, true},
      {"cv-ck-" + newUUIDString() + ".txt", true, false},
      {".cv-ck-" + newUUIDString() + ".partial", true, false},
      {"cv-ck-" + lower + ".txt", false, false},
      {"cv-ck-" + uuid + ".txt.bak", false, false},
      {"cv-ck-" + uuid.substr(1) + ".txt", false, false},
      {"notes.txt", false, false},
  };
  std::vector<int> locks;
  for (const Planted& p : planted) {
    std::ofstream(tmp + "/" + p.name) << "note text";
    if (!p.locked) continue;
    int fd = ::open((tmp + "/" + p.name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    locks.push_back(fd);
  }

  HelperProcess next({"--no-cloudkit"}, env());
  next.write("{\"cmd\":\"hello\",\"req\":1}\n");
  ASSERT_TRUE(next.readLine(30s).has_value());
  for (const Planted& p : planted)
    EXPECT_EQ(std::filesystem::exists(tmp + "/" + p.name), !p.swept) << p.name;
  EXPECT_EQ(next.finish(), 0);
  for (int fd : locks) ::close(fd);
}

}  // namespace
}  // namespace ck::testing
