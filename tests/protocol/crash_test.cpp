// A helper killed at random moments while pulls store tokens and pushes write
// to the local cloud leaves every token file whole or absent, a store that
// opens and holds only whole records, and no spill file of a finished push.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "cloud/local/local_cloud.h"
#include "pull/token_archive.h"
#include "support/cloud_env.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

namespace fs = std::filesystem;

// Each note carries its own check: `len` is the length of its content, inline or attached.
std::string pushRequest(int round, int req) {
  std::string notes;
  for (int i = 0; i < 20; ++i) {
    // The same names every round, so that rounds overwrite each other's records.
    std::string name = "n" + std::to_string(i);
    size_t len = 1000 + static_cast<size_t>(round * 131 + i * 17) % 60000;
    std::string content(len, static_cast<char>('a' + i % 26));
    if (i) notes += ",";
    bool attach = (i + round) % 2 == 0;
    notes += "{\"name\":\"" + name + "\",\"fields\":{\"len\":" + std::to_string(len) +
             (attach ? std::string(",\"assetUpdatedAt\":5") : ",\"content\":\"" + content + "\"") +
             ",\"updatedAt\":3}" + (attach ? ",\"contentAsset\":\"" + content + "\"" : "") + "}";
  }
  return "{\"cmd\":\"push\",\"req\":" + std::to_string(req) + ",\"notes\":[" + notes + "]}\n";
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
  auto* asset = std::get_if<cloud::Asset>(record.get("contentAsset"));
  if (!asset || !asset->fileURL) return SIZE_MAX;
  std::error_code ec;
  auto size = fs::file_size(*asset->fileURL, ec);
  return ec ? SIZE_MAX : size;
}

TEST(CrashSafety, KilledAtRandomMomentsLosesNothingWhole) {
  CloudEnv cloud;
  std::mt19937 random(20261216);
  const int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    clearDirectory(cloud.tmp);
    HelperProcess helper({}, cloud.env());
    int req = 0;
    std::string input = "{\"cmd\":\"hello\",\"req\":0}\n";
    for (int k = 0; k < 4; ++k) {
      input += pushRequest(round, ++req);
      input += "{\"cmd\":\"pull\",\"req\":" + std::to_string(++req) + "}\n";
      input += "{\"cmd\":\"pull\",\"zone\":\"Other\",\"req\":" + std::to_string(++req) + "}\n";
    }
    helper.write(input);
    int pushesAnswered = 0;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(std::uniform_int_distribution<>(0, 400)(random));
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = helper.readLine(std::chrono::milliseconds(5));
      if (line && line->find("\"saved\"") != std::string::npos) ++pushesAnswered;
    }
    ::kill(helper.pid(), SIGKILL);
    EXPECT_EQ(helper.finish(), -1);
    // Once all four pushes answered, none of their spill files may remain.
    if (pushesAnswered == 4) {
      auto left = spillFiles(cloud.tmp);
      EXPECT_TRUE(left.empty()) << "round " << round << ": " << (left.empty() ? "" : left[0]);
    }
  }

  for (const auto& e : fs::directory_iterator(cloud.state)) {
    std::string name = e.path().filename();
    if (name.rfind("change-token-", 0) != 0 || e.path().extension() != ".bin") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_TRUE(decodeTokenArchive(bytes.str())) << name << " is torn";
  }

  auto records = fetchAll(cloud.store, "Corvantis");
  EXPECT_FALSE(records.empty());
  for (const auto& record : records) {
    auto* len = std::get_if<int64_t>(record.get("len"));
    ASSERT_TRUE(len) << record.recordID().recordName;
    if (auto* content = std::get_if<std::string>(record.get("content"))) {
      EXPECT_EQ(content->size(), static_cast<size_t>(*len)) << record.recordID().recordName;
    } else {
      EXPECT_EQ(assetSize(record), static_cast<size_t>(*len)) << record.recordID().recordName;
    }
  }

  // A helper that ends normally leaves no spill file behind.
  clearDirectory(cloud.tmp);
  HelperProcess last({}, cloud.env());
  last.write(pushRequest(kRounds, 1));
  EXPECT_TRUE(last.readLine(std::chrono::seconds(60)));
  EXPECT_EQ(last.finish(), 0);
  EXPECT_TRUE(spillFiles(cloud.tmp).empty());
}

TEST(CrashSafety, SpillFilesOfAPushInFlightAtExitAreRemoved) {
  CloudEnv cloud;
  std::ofstream(cloud.root.path() + "/faults.json")
      << R"({"rules":[{"op":"modify","delayMs":8000}]})";
  HelperProcess helper({}, cloud.env());
  helper.write(pushRequest(0, 1));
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
