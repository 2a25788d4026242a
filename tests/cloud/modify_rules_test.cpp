// The modify's limits and per-record failures, and how the final callback
// reports them.
#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using ModifyRules = LocalCloudTest;

// Checks what one modify call accepts and how failures come back, by sending batches to the local
// cloud and then fetching the zone to see what was really written. The two helpers build numbered
// records and matching ids, so "old" and 3 name the same record in a save and in a deletion. They
// spell out the zone "Notes", which has to be the fixture's zone for the live counts to hold. Item
// codes are compared in request order, saves before deletions.
std::vector<Record> notes(const std::string& prefix, size_t n) {
  std::vector<Record> out;
  for (size_t i = 0; i < n; ++i)
    out.emplace_back("Note", RecordID{prefix + std::to_string(i), ZoneID{"Notes"}});
  return out;
}

std::vector<RecordID> ids(const std::string& prefix, size_t n) {
  std::vector<RecordID> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(RecordID{prefix + std::to_string(i), ZoneID{"Notes"}});
  return out;
}

TEST_F(ModifyRules, MoreThan400ItemsFailAsAWholeAndWriteNothing) {
  ASSERT_FALSE(modify(db(), notes("old", 10)).finalError);
  struct Case {
    size_t saves;
    size_t deletes;  // of the ten existing records
    bool fits;
  };
  // Saves and deletions count together against 400: 395 + 6 = 401 fails, although neither part is
  // over the limit, while 390 + 10 = 400 fits.
  const Case cases[] = {{400, 0, true}, {401, 0, false}, {395, 6, false}, {390, 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saves) + " saves, " + std::to_string(c.deletes) + " deletes");
    // Dropping the zone gives every case exactly ten old records; leftovers from the case before
    // would spoil the live counts.
    ASSERT_FALSE(deleteZone(db(), zone).error);
    ASSERT_TRUE(saveZone(db(), zone).zone);
    ASSERT_FALSE(modify(db(), notes("old", 10)).finalError);

    ModifyReply reply = modify(db(), notes("new", c.saves), ids("old", c.deletes));
    size_t live = fetchChanges(db(), zone).changed.size();
    if (c.fits) {
      EXPECT_FALSE(reply.finalError);
      EXPECT_EQ(reply.saved.size(), c.saves);
      // For the last case this is 10 - 10 + 390 = 390.
      EXPECT_EQ(live, 10 - c.deletes + c.saves);
    } else {
      ASSERT_TRUE(reply.finalError);
      EXPECT_EQ(reply.finalError->code, kLimitExceeded);
      // The request is refused before any item is reported, so no per-record callback comes ahead
      // of the final one.
      EXPECT_EQ(reply.trace.order(), std::vector<std::string>{"final"});
      EXPECT_EQ(live, 10u);
    }
  }
}

TEST_F(ModifyRules, ARecordOver1MBFailsAloneAssetsDoNotCount) {
  const size_t limit = size_t{1} << 20;
  Record atLimit = note("at-limit");
  // One byte of name and 1,048,575 of value make 1,048,576, which still passes; one more byte in
  // the next record does not.
  atLimit.set("c", std::string(limit - 1, 'a'));  // name and value: exactly the limit
  Record overLimit = note("over-limit");
  overLimit.set("c", std::string(limit, 'a'));
  Record bigAsset = note("big-asset");
  bigAsset.set("title", std::string("small"));
  bigAsset.set("contentAsset", AssetUpload{fileWith("big.bin", std::string(2 * limit, 'z'))});
  Record grown = note("grown");  // small alone, too large with its stored fields
  grown.set("first", std::string(limit / 2 + 1, 'g'));
  ASSERT_FALSE(modify(db(), {grown}).finalError);
  Record growing = note("grown");
  // The halves hold 524,289 and 524,288 bytes, together one byte over the limit even without their
  // names. Each save would pass alone, so the failure shows that the merged record is measured.
  growing.set("second", std::string(limit / 2, 'h'));

  ModifyReply reply = modify(db(), {atLimit, overLimit, bigAsset, growing});
  EXPECT_EQ(reply.itemCodes(), (std::vector<int64_t>{0, kLimitExceeded, 0, kLimitExceeded}));
  ASSERT_TRUE(reply.finalError);
  EXPECT_EQ(reply.finalError->code, kPartialFailure);

  FetchReply fetched = fetchChanges(db(), zone);
  EXPECT_TRUE(fetched.record("at-limit"));
  EXPECT_FALSE(fetched.record("over-limit"));
  EXPECT_TRUE(fetched.record("big-asset"));
  ASSERT_TRUE(fetched.record("grown"));
  // The failed save leaves the earlier version in place, without the new field.
  EXPECT_FALSE(fetched.record("grown")->get("second"));
}

TEST_F(ModifyRules, FailedRecordsFailAloneAndTheFinalCallbackIsAPartialFailure) {
  ASSERT_FALSE(modify(db(), {note("existing"), note("tombstoned")}).finalError);
  // A record that was deleted must answer like one that never existed, so one of each is needed
  // below.
  ASSERT_FALSE(modify(db(), {}, std::vector<RecordID>{id("tombstoned")}).finalError);
  ZoneID missingZone{"NoSuchZone"};

  ModifyReply reply =
      modify(db(), {note("fresh"), Record("Note", RecordID{"lost", missingZone})},
             std::vector<RecordID>{id("existing"), id("never-was"), id("tombstoned"),
                                   RecordID{"elsewhere", missingZone}});
  EXPECT_EQ(reply.itemCodes(),
            (std::vector<int64_t>{0, kZoneNotFound, 0, kUnknownItem, kUnknownItem, kZoneNotFound}));
  ASSERT_TRUE(reply.finalError);
  EXPECT_EQ(reply.finalError->domain, kErrorDomain);
  EXPECT_EQ(reply.finalError->code, kPartialFailure);
  const Value* partial = reply.finalError->userInfo.find(kPartialErrorsKey);
  ASSERT_TRUE(partial && partial->isMap());
  for (const char* name : {"lost", "never-was", "tombstoned", "elsewhere"})
    EXPECT_TRUE(partial->asMap().contains(name)) << name;
  // Only the failures are in the map; "fresh" and "existing" succeeded and must not appear.
  EXPECT_EQ(partial->asMap().size(), 4u);

  FetchReply fetched = fetchChanges(db(), zone);
  EXPECT_EQ(fetched.changedNames(), std::vector<std::string>{"fresh"});
}

TEST_F(ModifyRules, ACleanModifyEndsWithoutError) {
  ASSERT_FALSE(modify(db(), {note("a")}).finalError);
  ModifyReply reply = modify(db(), {note("b")}, std::vector<RecordID>{id("a")});
  EXPECT_EQ(reply.itemCodes(), (std::vector<int64_t>{0, 0}));
  EXPECT_FALSE(reply.finalError);
}

TEST_F(ModifyRules, AnAtomicModifyWithOneFailureWritesNothing) {
  ModifyReply reply = modify(db(), {note("would-be"), note("also")},
                             std::vector<RecordID>{id("missing")}, Atomicity::kAllOrNothing);
  // Nothing is wrong with the two saves themselves, yet they report 22 instead of 0 because the
  // deletion beside them failed; only that one carries its own cause.
  EXPECT_EQ(reply.itemCodes(), (std::vector<int64_t>{22, 22, kUnknownItem}));
  ASSERT_TRUE(reply.finalError);
  EXPECT_EQ(reply.finalError->code, kPartialFailure);
  EXPECT_TRUE(fetchChanges(db(), zone).changed.empty());
}

}  // namespace
}  // namespace ck::cloud::testing
