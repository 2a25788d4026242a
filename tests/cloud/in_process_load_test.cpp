// Many operations of one process on one store at once: they queue inside the
// process instead of contending for the store's lock, so none of them fails
// as busy, and each still gets its callbacks one at a time with the final last.

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

// Final results of operations started without waiting, collected as they end.
class Finals {
 public:
  // Called once per final callback, with or without an error, so the size of results_ is the
  // number of operations that have ended.
  void add(std::string name, std::optional<Error> error) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    results_.emplace_back(std::move(name), std::move(error));
    ended_.notifyAll();
  }
  // Wakes no one, because waitFor() counts final results only.
  void addItemError(std::string name, Error error) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    itemErrors_.emplace_back(std::move(name), std::move(error));
  }
  std::vector<std::pair<std::string, Error>> itemErrors() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return itemErrors_;
  }
  // The deadline is fixed once, so wake-ups before the count is reached don't extend the three
  // minutes. On timeout the test is marked failed and whatever has arrived is returned.
  std::vector<std::pair<std::string, std::optional<Error>>> waitFor(size_t count) EXCLUDES(mutex_) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    MutexLock lock(mutex_);
    while (results_.size() < count && ended_.waitUntil(mutex_, deadline)) {
    }
    EXPECT_GE(results_.size(), count) << results_.size() << " of " << count << " operations ended";
    return results_;
  }

 private:
  Mutex mutex_;
  CondVar ended_;
  std::vector<std::pair<std::string, std::optional<Error>>> results_ GUARDED_BY(mutex_);
  std::vector<std::pair<std::string, Error>> itemErrors_ GUARDED_BY(mutex_);
};

using InProcessLoad = LocalCloudTest;

TEST_F(InProcessLoad, HundredsOfConcurrentModifiesAndFetchesNeverReportBusy) {
  constexpr int kModifies = 800;
  constexpr int kFetches = 100;
  // The callbacks share ownership, so an operation that ends after the test has given up waiting
  // still writes to a live object.
  auto finals = std::make_shared<Finals>();
  std::string body = fileWith("body.txt", std::string(4096, 'n'));
  for (int i = 0; i < kModifies; ++i) {
    auto op = std::make_shared<ModifyRecordsOperation>();
    std::string name = "note-" + std::to_string(i);
    Record record = note(name);
    record.set("title", name);
    record.set("contentAsset", AssetUpload{body});
    // Each modify writes a record of its own and also "shared", so all 800 compete for that one
    // record while every one of them uploads the same file.
    op->recordsToSave = {record, note("shared")};
    op->perRecordSave = [finals](const RecordID& saved, Result<Record> result) {
      if (auto* error = std::get_if<Error>(&result)) finals->addItemError(saved.recordName, *error);
    };
    op->modifyRecordsResult = [finals, name](std::optional<Error> error) {
      finals->add(name, std::move(error));
    };
    db().add(op);
    // 800 / 100 = 8, so a fetch is started after modifies 0, 8, 16 and so on up to 792, which
    // makes 100 fetches spread among the writes.
    if (i % (kModifies / kFetches) != 0) continue;
    auto fetch = std::make_shared<FetchZoneChangesOperation>();
    fetch->zoneID = zone;
    fetch->fetchAllChanges = true;
    fetch->fetchRecordZoneChangesResult = [finals](std::optional<Error> error) {
      finals->add("fetch", std::move(error));
    };
    db().add(fetch);
  }

  auto results = finals->waitFor(kModifies + kFetches);
  // Any error fails the test; the separate count shows how many of them were contention.
  int busy = 0;
  for (const auto& [name, error] : results) {
    if (!error) continue;
    if (error->code == kZoneBusy) ++busy;
    ADD_FAILURE() << name << ": " << error->localizedDescription;
  }
  for (const auto& [name, error] : finals->itemErrors()) {
    if (error.code == kZoneBusy) ++busy;
    ADD_FAILURE() << "record " << name << ": " << error.localizedDescription;
  }
  EXPECT_EQ(busy, 0);

  FetchReply all = fetchChanges(db(), zone);
  EXPECT_FALSE(all.finalError);
  // One record per modify plus the single "shared" one: 801.
  EXPECT_EQ(all.changed.size(), size_t{kModifies + 1});
}

}  // namespace
}  // namespace ck::cloud::testing
