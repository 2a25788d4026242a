// A helper killed at random moments while pulls store tokens and pushes write
// to the local cloud leaves every token file whole or absent, a store that
// opens and holds only whole records, and no spill file of a finished push.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cloud/local/local_cloud.h"
#include "core/token_archive.h"
#include "support/cloud_env.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kZones = {"Corvantis", "Other"};

// Each note carries its own check: `len` is the length of its content, inline or
// attached. Every content byte is the letter of its push (`push` 0 is "a"), so
// that a spill file left behind names the push it came from.
std::string pushRequest(int round, int push, int req, const std::string& zone) {
  std::string notes;
  for (int i = 0; i < 20; ++i) {
    // The same names every round, so that rounds overwrite each other's records.
    std::string name = "n" + std::to_string(i);
    size_t len = 1000 + static_cast<size_t>(round * 131 + push * 71 + i * 17) % 60000;
    std::string content(len, static_cast<char>('a' + push));
    if (i) notes += ",";
    bool attach = (i + round) % 2 == 0;
    notes += "{\"name\":\"" + name + "\",\"fields\":{\"len\":" + std::to_string(len) +
             (attach ? std::string(",\"assetUpdatedAt\":5") : ",\"content\":\"" + content + "\"") +
             ",\"updatedAt\":3}" + (attach ? ",\"contentAsset\":\"" + content + "\"" : "") + "}";
  }
  return "{\"cmd\":\"push\",\"zone\":\"" + zone + "\",\"req\":" + std::to_string(req) +
         ",\"notes\":[" + notes + "]}\n";
}

std::string pullRequest(const std::string& zone, int req) {
  return "{\"cmd\":\"pull\",\"zone\":\"" + zone + "\",\"req\":" + std::to_string(req) + "}\n";
}

std::vector<std::string> spillFiles(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("cv-ck-", 0) == 0) found.push_back(e.path());
  return found;
}

void clearDirectory(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

// Every record of the zone, fetched through a fresh handle on the store.
std::vector<cloud::Record> fetchAll(const std::string& store, const std::string& zone) {
  auto service = cloud::local::makeLocalCloudService({store, std::nullopt});
  auto db = service->containerWithIdentifier("iCloud.app.corvantis.notes")->privateCloudDatabase();
  auto op = std::make_shared<cloud::FetchZoneChangesOperation>();
  op->zoneID = cloud::ZoneID{zone};
  op->fetchAllChanges = true;
  std::vector<cloud::Record> records;
  std::promise<void> done;
  op->recordWasChanged = [&](const cloud::RecordID&, cloud::Result<cloud::Record> r) {
    if (auto* record = std::get_if<cloud::Record>(&r)) records.push_back(*record);
  };
  op->recordZoneFetchResult = [](const cloud::ZoneID&, cloud::Result<cloud::ZoneFetchSuccess> r) {
    EXPECT_TRUE(std::holds_alternative<cloud::ZoneFetchSuccess>(r));
  };
  op->fetchRecordZoneChangesResult = [&](std::optional<cloud::Error>) { done.set_value(); };
  db->add(op);
  done.get_future().wait();
  return records;
}

size_t assetSize(const cloud::Record& record) {
  auto* asset = std::get_if<cloud::AssetDownload>(record.get("contentAsset"));
  if (!asset || !asset->localCopy) return SIZE_MAX;
  std::error_code ec;
  auto size = fs::file_size(*asset->localCopy, ec);
  return ec ? SIZE_MAX : size;
}

void expectWholeRecords(const std::vector<cloud::Record>& records, int round) {
  for (const auto& record : records) {
    const std::string& name = record.recordID().recordName;
    auto* len = std::get_if<int64_t>(record.get("len"));
    ASSERT_TRUE(len) << "round " << round << ": " << name;
    if (auto* content = std::get_if<std::string>(record.get("content"))) {
      EXPECT_EQ(content->size(), static_cast<size_t>(*len)) << "round " << round << ": " << name;
    } else {
      EXPECT_EQ(assetSize(record), static_cast<size_t>(*len)) << "round " << round << ": " << name;
    }
  }
}

void expectWholeTokenFiles(const std::string& stateDir, int round) {
  for (const auto& e : fs::directory_iterator(stateDir)) {
    std::string name = e.path().filename();
    if (name.rfind("change-token-", 0) != 0 || e.path().extension() != ".bin") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(decodeTokenArchive(bytes.str())) << "round " << round << ": " << name << " is torn";
  }
}

// Spill files of pushes still in flight may outlive the kill; those of answered pushes may not.
void expectNoSpillOfAnAnsweredPush(const std::string& tmp, const std::set<int>& answered,
                                   int round) {
  for (const auto& path : spillFiles(tmp)) {
    std::ifstream in(path, std::ios::binary);
    char letter = 0;
    in.get(letter);
    EXPECT_FALSE(answered.count(letter - 'a'))
        << "round " << round << ": " << path << " outlived its answered push";
  }
}

// One hello per zone, one at a time: a hello saves the zone that is current when its save runs.
void createZones(const CloudEnv& cloud) {
  HelperProcess helper({}, cloud.env());
  for (size_t i = 0; i < kZones.size(); ++i) {
    helper.write("{\"cmd\":\"hello\",\"zone\":\"" + kZones[i] + "\",\"req\":" + std::to_string(i) +
                 "}\n");
    auto line = helper.readLine(std::chrono::seconds(60));
    ASSERT_TRUE(line);
    auto reply = parseLine(*line);
    ASSERT_TRUE(reply && reply->find("zoneReady")) << *line;
    EXPECT_EQ(*reply->find("zoneReady"), Value(true)) << *line;
  }
  EXPECT_EQ(helper.finish(), 0);
}

TEST(CrashSafety, KilledAtRandomMomentsLosesNothingWhole) {
  CloudEnv cloud;
  ASSERT_NO_FATAL_FAILURE(createZones(cloud));
  std::mt19937 random(20261216);
  const int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    clearDirectory(cloud.tmp);
    HelperProcess helper({}, cloud.env());
    // Every request names its zone: pushes alternate between the two, and each
    // push is followed by a pull of each zone, which stores that zone's token.
    int req = 0;
    std::map<int64_t, int> pushOfReq;
    std::string input;
    for (int push = 0; push < 4; ++push) {
      pushOfReq[++req] = push;
      input += pushRequest(round, push, req, kZones[push % 2]);
      for (const auto& zone : kZones) input += pullRequest(zone, ++req);
    }
    helper.write(input);
    std::set<int> answered;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::uniform_int_distribution<>(0, 400)(random));
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = helper.readLine(std::chrono::milliseconds(5));
      auto message = line ? parseLine(*line) : std::nullopt;
      const Value* id = message ? message->find("req") : nullptr;
      if (id && id->isInt() && message->contains("ok") && pushOfReq.count(id->asInt()))
        answered.insert(pushOfReq[id->asInt()]);
    }
    ::kill(helper.pid(), SIGKILL);
    // Anything else (a sanitizer's abort, say) ended it before the kill.
    EXPECT_EQ(helper.finish(), 128 + SIGKILL) << "round " << round;

    expectNoSpillOfAnAnsweredPush(cloud.tmp, answered, round);
    expectWholeTokenFiles(cloud.state, round);
    for (const auto& zone : kZones) expectWholeRecords(fetchAll(cloud.store, zone), round);
  }
  for (const auto& zone : kZones) EXPECT_FALSE(fetchAll(cloud.store, zone).empty()) << zone;

  // A helper that ends normally leaves no spill file behind.
  clearDirectory(cloud.tmp);
  HelperProcess last({}, cloud.env());
  last.write(pushRequest(kRounds, 0, 1, kZones[0]));
  EXPECT_TRUE(last.readLine(std::chrono::seconds(60)));
  EXPECT_EQ(last.finish(), 0);
  EXPECT_TRUE(spillFiles(cloud.tmp).empty());
}

TEST(CrashSafety, SpillFilesOfAPushInFlightAtExitAreRemoved) {
  CloudEnv cloud;
  std::ofstream(cloud.root.path() + "/faults.json")
      << R"({"rules":[{"op":"modify","delayMs":8000}]})";
  HelperProcess helper({}, cloud.env());
  helper.write(pushRequest(0, 0, 1, kZones[0]));
  // The push is held by the fault plan's latency while the helper exits.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (spillFiles(cloud.tmp).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(spillFiles(cloud.tmp).empty());
  std::string rest;
  EXPECT_EQ(helper.finish(&rest), 0);
  EXPECT_EQ(rest, "");  // the reply was lost with the exit, as expected
  EXPECT_TRUE(spillFiles(cloud.tmp).empty());
}

}  // namespace
}  // namespace ck::testing
