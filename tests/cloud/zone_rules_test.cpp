// Zone save and delete: creation on demand, zone-not-found, and what a
// deletion takes with it.
#include <filesystem>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using ZoneRules = LocalCloudTest;

// Zero stands for no error, which lets the table below give one expected number for success and
// failure alike.
int64_t codeOf(const std::optional<Error>& error) { return error ? error->code : 0; }

TEST_F(ZoneRules, SaveAndDeleteFollowTheServiceRules) {
  struct Case {
    const char* what;
    bool zoneExists;
    bool save;  // else delete
    int64_t expectedCode;
    bool existsAfter;
  };
  const Case cases[] = {
      {"save creates an absent zone", false, true, 0, true},
      {"save of a present zone succeeds", true, true, 0, true},
      {"delete removes a present zone", true, false, 0, false},
      {"delete of a missing zone is zone-not-found", false, false, kZoneNotFound, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a zone name of its own, so a zone left by one row cannot change the starting
    // state of the next.
    ZoneID target{std::string("zone-") + c.what};
    if (c.zoneExists) {
      ASSERT_TRUE(saveZone(db(), target).zone);
    }
    ZoneReply reply = c.save ? saveZone(db(), target) : deleteZone(db(), target);
    EXPECT_EQ(codeOf(reply.error), c.expectedCode);
    if (c.expectedCode == 0) {
      ASSERT_TRUE(reply.zone);
      EXPECT_EQ(*reply.zone, target);
    } else {
      EXPECT_FALSE(reply.zone);
      EXPECT_EQ(reply.error->domain, kErrorDomain);
    }
    // Existence is read through a fetch: no zone error means the zone is there, zone-not-found
    // means it is not.
    int64_t fetchCode = codeOf(fetchChanges(db(), target).zoneError());
    EXPECT_EQ(fetchCode, c.existsAfter ? int64_t{0} : int64_t{kZoneNotFound});
  }
}

// A save of a zone that is already there must not replace it with an empty one, so the record
// written before the save has to show up in the fetch after it.
TEST_F(ZoneRules, SavingAPresentZoneKeepsItsRecords) {
  Record r = note("kept");
  r.set("title", std::string("still here"));
  ASSERT_FALSE(modify(db(), {r}).finalError);
  ASSERT_TRUE(saveZone(db(), zone).zone);
  EXPECT_EQ(fetchChanges(db(), zone).changedNames(), std::vector<std::string>{"kept"});
}

TEST_F(ZoneRules, DeletingAZoneTakesItsRecordsAndAssetFiles) {
  Record r = note("with-asset");
  r.set("contentAsset", AssetUpload{fileWith("upload.txt", "attachment body")});
  ASSERT_FALSE(modify(db(), {r}).finalError);
  std::optional<Record> stored = fetchRecord("with-asset");
  ASSERT_TRUE(stored);
  // The path of the stored copy has to be taken now, because the record that names it is gone
  // after the deletion.
  std::string storedFile = *std::get<AssetDownload>(*stored->get("contentAsset")).localCopy;
  ASSERT_TRUE(std::filesystem::exists(storedFile));

  ASSERT_FALSE(deleteZone(db(), zone).error);
  // The zone is created again because a fetch from a missing zone would end in zone-not-found. The
  // new zone must start blank, with neither the old record nor a notice of its deletion.
  ASSERT_TRUE(saveZone(db(), zone).zone);
  FetchReply after = fetchChanges(db(), zone);
  EXPECT_TRUE(after.changed.empty());
  EXPECT_TRUE(after.deleted.empty());
  EXPECT_FALSE(std::filesystem::exists(storedFile));
}

TEST_F(ZoneRules, ZonesOfOtherContainersAndOwnersAreDistinct) {
  Record r = note("mine");
  ASSERT_FALSE(modify(db(), {r}).finalError);

  // Both databases come from the same service and are asked for the same zone name, so the
  // container alone makes the difference here.
  Database& other = *service->containerWithIdentifier("iCloud.test.other")->privateCloudDatabase();
  EXPECT_EQ(codeOf(fetchChanges(other, zone).zoneError()), kZoneNotFound);
  // Same container and zone name, but another owner: the owner is part of a zone's identity.
  ZoneID otherOwner{zone.zoneName, "someone-else"};
  EXPECT_EQ(codeOf(fetchChanges(db(), otherOwner).zoneError()), kZoneNotFound);

  ASSERT_TRUE(saveZone(other, zone).zone);
  // Creating the zone in the second container neither exposes "mine" there nor removes it from the
  // first.
  EXPECT_TRUE(fetchChanges(other, zone).changed.empty());
  EXPECT_EQ(fetchChanges(db(), zone).changedNames(), std::vector<std::string>{"mine"});
}

}  // namespace
}  // namespace ck::cloud::testing
