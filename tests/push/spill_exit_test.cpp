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

#include "base/environment_names.h"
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
            {kLocalStoreVariable, root.file("store")},
            {kStateDirVariable, root.file("state")},
            {kLocalFaultsVariable, root.file("faults.json")},
            {kContainerVariable, std::nullopt},
            {kProtocolOnlyVariable, std::nullopt}};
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

  std::vector<std::string> spillFiles() const {
    std::vector<std::string> names;
    for (std::string& name : filesIn(tmp))
      if (name.rfind("cv-ck-", 0) == 0) names.push_back(std::move(name));
    return names;
  }
  bool hasSpillFile() const { return !spillFiles().empty(); }

  TempDir root;
  std::string tmp = root.file("tmp");
};

TEST_F(SpillAtExit, EndOfInputRemovesTheFilesOfAPushInFlight) {
  HelperProcess helper({}, env());
  ASSERT_NO_FATAL_FAILURE(startPush(helper));
  EXPECT_EQ(contentsOf(tmp + "/" + spillFiles().at(0)), "private");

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

// Owner files and spill files that a test makes itself: the spill files
// listed by a dead helper's owner file go with it; those of a live helper
// (whose owner file the test locks, as its helper would), files listed
// nowhere, and names in a list that are not of the spill form stay.
TEST_F(SpillAtExit, TheStartSweepTakesOnlyFilesListedByADeadOwner) {
  struct Planted {
    std::string name;
    bool swept;
  };
  auto spill = [] { return "cv-ck-" + newUUIDString() + ".txt"; };
  auto partial = [] { return ".cv-ck-" + newUUIDString() + ".partial"; };
  auto owner = [] { return ".cv-ck-owner-" + newUUIDString(); };
  std::string lowerUUID = newUUIDString();
  std::transform(lowerUUID.begin(), lowerUUID.end(), lowerUUID.begin(), ::tolower);

  const Planted deadFiles[] = {{spill(), true}, {partial(), true}, {"notes.txt", false}};
  const Planted liveFile{spill(), false}, unlisted{spill(), false}, oddOwnersFile{spill(), false};
  const std::string deadOwner = owner(), liveOwner = owner();
  const std::string oddOwner = ".cv-ck-owner-" + lowerUUID;

  auto plant = [this](const std::string& name, const std::string& text) {
    std::ofstream(tmp + "/" + name) << text;
  };
  std::string deadList;
  for (const Planted& p : deadFiles) {
    plant(p.name, "note text");
    deadList += p.name + "\n";
  }
  plant(deadOwner, deadList + "../outside.txt\n");
  plant(liveFile.name, "note text");
  plant(liveOwner, liveFile.name + "\n");
  plant(unlisted.name, "note text");
  plant(oddOwnersFile.name, "note text");
  plant(oddOwner, oddOwnersFile.name + "\n");
  std::ofstream(root.file("outside.txt")) << "not a spill file";
  int lock = ::open((tmp + "/" + liveOwner).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  HelperProcess next({"--no-cloudkit"}, env());
  next.write("{\"cmd\":\"hello\",\"req\":1}\n");
  ASSERT_TRUE(next.readLine(30s).has_value());
  for (const Planted& p : deadFiles)
    EXPECT_EQ(std::filesystem::exists(tmp + "/" + p.name), !p.swept) << p.name;
  for (const Planted& p : {liveFile, unlisted, oddOwnersFile})
    EXPECT_TRUE(std::filesystem::exists(tmp + "/" + p.name)) << p.name;
  EXPECT_FALSE(std::filesystem::exists(tmp + "/" + deadOwner));
  EXPECT_TRUE(std::filesystem::exists(tmp + "/" + liveOwner));
  EXPECT_TRUE(std::filesystem::exists(tmp + "/" + oddOwner));
  EXPECT_TRUE(std::filesystem::exists(root.file("outside.txt")));
  EXPECT_EQ(next.finish(), 0);
  ::close(lock);
}

}  // namespace
}  // namespace ck::testing
