// A writer killed at any moment leaves the store whole: every modify is
// there completely or not at all, and the store still opens.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(KilledWriter, EveryModifyIsThereWhollyOrNotAtAll) {
  for (int delayMs : {60, 110, 170, 230}) {
    SCOPED_TRACE(delayMs);
    ck::testing::TempDir dir;
    std::string store = dir.file("store");
    {
      auto service = local::makeLocalCloudService({store, std::nullopt});
      ASSERT_TRUE(
          saveZone(*service->containerWithIdentifier("c")->privateCloudDatabase(), ZoneID{"Z"})
              .zone);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) writeBatchesForever(store);
    usleep(delayMs * 1000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;

    auto service = local::makeLocalCloudService({store, std::nullopt});
    FetchReply reply =
        fetchChanges(*service->containerWithIdentifier("c")->privateCloudDatabase(), ZoneID{"Z"});
    ASSERT_FALSE(reply.zoneError());
    std::map<int64_t, int> perBatch;
    for (const auto& [name, result] : reply.changed)
      ++perBatch[std::get<int64_t>(*std::get<Record>(result).get("batch"))];
    for (const auto& [batch, count] : perBatch) EXPECT_EQ(count, kPerBatch) << "batch " << batch;
  }
}

}  // namespace
}  // namespace ck::cloud::testing
