// A writer killed at any moment leaves the store whole: every modify is
// there completely or not at all, and the store still opens.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

constexpr int kPerBatch = 50;

[[noreturn]] void writeBatchesForever(const std::string& store) {
  auto service = local::makeLocalCloudService({store, std::nullopt});
  Database& db = *service->containerWithIdentifier("c")->privateCloudDatabase();
  for (int64_t batch = 0;; ++batch) {
    std::vector<Record> records;
    for (int i = 0; i < kPerBatch; ++i) {
      records.emplace_back("Note",
                           RecordID{std::to_string(batch) + "-" + std::to_string(i), ZoneID{"Z"}});
      records.back().set("batch", batch);
      records.back().set("body", std::string(4000, 'b'));
    }
    if (modify(db, records).finalError) _exit(2);
  }
}

// One record with one attachment per modify, until killed.
[[noreturn]] void writeAttachmentsForever(const std::string& store, const std::string& upload) {
  auto service = local::makeLocalCloudService({store, std::nullopt});
  Database& db = *service->containerWithIdentifier("c")->privateCloudDatabase();
  for (int64_t n = 0;; ++n) {
    Record r("Note", RecordID{"a" + std::to_string(n), ZoneID{"Z"}});
    r.set("contentAsset", AssetUpload{upload});
    if (modify(db, {r}).finalError) _exit(2);
  }
}

// A new store at `store` with the zone "Z" the writers write to.
void createStoreWithZone(const std::string& store) {
  auto service = local::makeLocalCloudService({store, std::nullopt});
  ASSERT_TRUE(
      saveZone(*service->containerWithIdentifier("c")->privateCloudDatabase(), ZoneID{"Z"}).zone);
}

// Kills the writer and makes sure it was the kill that ended it.
void killWriter(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
}

// Everything in zone "Z", fetched by a service of its own that is gone, its
// work after the last callback included, when this returns.
FetchReply fetchEverything(const std::string& store) {
  auto service = local::makeLocalCloudService({store, std::nullopt});
  return fetchChanges(*service->containerWithIdentifier("c")->privateCloudDatabase(), ZoneID{"Z"});
}

// Checks that every fetched record's attachment is there; gives how many there are.
size_t expectEveryCopyPresent(const FetchReply& reply) {
  size_t copies = 0;
  for (const auto& [name, result] : reply.changed) {
    const auto* record = std::get_if<Record>(&result);
    const FieldValue* value = record ? record->get("contentAsset") : nullptr;
    const AssetDownload* asset = value ? std::get_if<AssetDownload>(value) : nullptr;
    bool present = asset && asset->localCopy && std::filesystem::exists(*asset->localCopy);
    EXPECT_TRUE(present) << name << " lost its attachment";
    copies += present ? 1 : 0;
  }
  return copies;
}

TEST(KilledWriter, NoSweepTakesALiveWritersCopyAndTheDeadWritersLeftoversGo) {
  ck::testing::TempDir dir;
  std::string store = dir.file("store");
  std::string upload = dir.file("upload.bin");
  std::ofstream(upload) << std::string(256 << 10, 'u');
  ASSERT_NO_FATAL_FAILURE(createStoreWithZone(store));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) writeAttachmentsForever(store, upload);
  // Each new service sweeps once, while the writer keeps copying and committing;
  // on until the writer has committed a fair number of records.
  for (size_t round = 0, committed = 0; round < 20 || committed < 40; ++round) {
    ASSERT_LT(round, 5000u) << "the writer made no progress";
    FetchReply reply = fetchEverything(store);
    ASSERT_FALSE(reply.zoneError());
    expectEveryCopyPresent(reply);
    committed = reply.changed.size();
  }
  ASSERT_NO_FATAL_FAILURE(killWriter(child));

  FetchReply reply = fetchEverything(store);
  ASSERT_FALSE(reply.zoneError());
  size_t copies = expectEveryCopyPresent(reply);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(store + "/assets"))
    ++files;
  EXPECT_EQ(files, copies) << "a copy no record refers to was left";
}

TEST(KilledWriter, EveryModifyIsThereWhollyOrNotAtAll) {
  for (int delayMs : {60, 110, 170, 230}) {
    SCOPED_TRACE(delayMs);
    ck::testing::TempDir dir;
    std::string store = dir.file("store");
    ASSERT_NO_FATAL_FAILURE(createStoreWithZone(store));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) writeBatchesForever(store);
    usleep(delayMs * 1000);
    ASSERT_NO_FATAL_FAILURE(killWriter(child));

    FetchReply reply = fetchEverything(store);
    ASSERT_FALSE(reply.zoneError());
    std::map<int64_t, int> perBatch;
    for (const auto& [name, result] : reply.changed)
      ++perBatch[std::get<int64_t>(*std::get<Record>(result).get("batch"))];
    for (const auto& [batch, count] : perBatch) EXPECT_EQ(count, kPerBatch) << "batch " << batch;
  }
}

}  // namespace
}  // namespace ck::cloud::testing
