// Two service instances on one store directory, standing in for two helper
// processes: each sees the other's writes, and concurrent writers lose nothing.
#include <set>
#include <thread>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using SharedStore = LocalCloudTest;

// Opens a second service on the fixture's store and checks that data, attachments and change
// tokens pass between the two. The first test goes one step at a time, handing a token from one
// handle to the other. The second lets two writers and an incremental reader run together and then
// compares what the reader followed with a full fetch. The last one races two services on a store
// that is not there yet.
TEST_F(SharedStore, ASaveThroughOneHandleIsFetchedThroughTheOther) {
  auto other = openService();
  Database& otherDb = *other->containerWithIdentifier(kContainer)->privateCloudDatabase();
  // Taken before the save, so that the fetch from this point has to report the record as a change.
  ServerChangeToken start = fetchChanges(otherDb, zone).token();

  Record r = note("shared");
  r.set("title", std::string("from the first"));
  r.set("contentAsset", AssetUpload{fileWith("body.txt", "body")});
  ASSERT_FALSE(modify(db(), {r}).finalError);

  FetchReply seen = fetchChanges(otherDb, zone, start);
  ASSERT_TRUE(seen.record("shared"));
  EXPECT_EQ(std::get<std::string>(*seen.record("shared")->get("title")), "from the first");
  auto asset = std::get<AssetDownload>(*seen.record("shared")->get("contentAsset"));
  // A missing copy becomes an empty path and fails the comparison, where dereferencing an empty
  // optional would be undefined.
  EXPECT_EQ(readFile(asset.localCopy.value_or("")), "body");

  // Tokens are the store's, not the handle's.
  ASSERT_FALSE(modify(otherDb, {}, std::vector<RecordID>{id("shared")}).finalError);
  FetchReply back = fetchChanges(db(), zone, seen.token());
  EXPECT_EQ(back.deleted.size(), 1u);
}

TEST_F(SharedStore, ConcurrentWritersAndAnIncrementalReaderLoseNothing) {
  // The other handle reads through a memory map, as the server does beside a helper.
  auto other = openService(int64_t{1} << 30);
  Database& otherDb = *other->containerWithIdentifier(kContainer)->privateCloudDatabase();
  constexpr int kBatches = 15;
  constexpr int kPerBatch = 20;

  auto writer = [&](Database& target, const std::string& prefix) {
    for (int b = 0; b < kBatches; ++b) {
      std::vector<Record> records;
      for (int i = 0; i < kPerBatch; ++i) {
        records.push_back(note(prefix + std::to_string(b) + "-" + std::to_string(i)));
        records.back().set("by", prefix);
      }
      // Both writers save this record in every batch, but each sets only the field named after
      // itself. A lost merge would show as a missing or stale field.
      Record shared = note("contended");
      shared.set(prefix, int64_t{b});
      records.push_back(shared);
      ModifyReply reply = modify(target, records);
      // The message is built only when the check fails, so the absent error is not dereferenced on
      // success.
      EXPECT_FALSE(reply.finalError) << reply.finalError->localizedDescription;
    }
  };

  // A reader that follows the zone incrementally while both write.
  std::set<std::string> followed;
  std::atomic<bool> writing{true};
  // Read before the writers start; a later token could skip their first batches.
  ServerChangeToken token = fetchChanges(otherDb, zone).token();
  std::thread reader([&] {
    bool last = false;
    while (!last) {
      // The flag is read before the fetch. Once it is false both writers have been joined, so this
      // last fetch sees all their writes; checking after the fetch could miss a batch.
      last = !writing;
      FetchReply reply = fetchChanges(otherDb, zone, token);
      for (const auto& name : reply.changedNames()) followed.insert(name);
      token = reply.token();
    }
  });
  std::thread first([&] { writer(db(), "a"); });
  std::thread second([&] { writer(otherDb, "b"); });
  first.join();
  second.join();
  writing = false;
  reader.join();

  FetchReply all = fetchChanges(db(), zone);
  std::vector<std::string> allNames = all.changedNames();
  std::set<std::string> names(allNames.begin(), allNames.end());
  // 2 * 15 * 20 + 1 = 601: the writers' own records and the contended one.
  EXPECT_EQ(names.size(), size_t{2 * kBatches * kPerBatch + 1});
  EXPECT_EQ(followed, names);
  const Record* contended = all.record("contended");
  ASSERT_TRUE(contended);
  // The last batch is number 14, as batches count from 0.
  EXPECT_EQ(std::get<int64_t>(*contended->get("a")), kBatches - 1);
  EXPECT_EQ(std::get<int64_t>(*contended->get("b")), kBatches - 1);
}

TEST(SharedStoreStart, HandlesOpeningANewStoreAtOnceBothSucceed) {
  // Two helpers started together on a store that does not exist yet.
  for (int round = 0; round < 5; ++round) {
    ck::testing::TempDir dir;
    local::LocalCloudOptions options{dir.file("store"), std::nullopt};
    auto first = local::makeLocalCloudService(options);
    auto second = local::makeLocalCloudService(options);
    // Each thread writes its own slot, and the slots are read only after both joins, so no lock is
    // needed.
    std::optional<Error> errors[2];
    std::thread a([&] {
      errors[0] =
          modify(*first->containerWithIdentifier("c")->privateCloudDatabase(), {}).finalError;
    });
    std::thread b([&] {
      errors[1] =
          saveZone(*second->containerWithIdentifier("c")->privateCloudDatabase(), ZoneID{"Z"})
              .error;
    });
    a.join();
    b.join();
    EXPECT_FALSE(errors[0]) << errors[0]->localizedDescription;
    EXPECT_FALSE(errors[1]) << errors[1]->localizedDescription;
  }
}

}  // namespace
}  // namespace ck::cloud::testing
