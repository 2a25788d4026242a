// Zone-change fetches: what a fetch with and without a token delivers, in
// what order, and which tokens the zone refuses.
#include "cloud/local/local_cloud.h"
#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using ChangeTokens = LocalCloudTest;

// Reduces a zone result to a number that can be compared, with 0 for no error.
int64_t zoneCode(const FetchReply& reply) {
  auto error = reply.zoneError();
  return error ? error->code : 0;
}

TEST_F(ChangeTokens, AFetchWithoutTokenReturnsEveryLiveRecordAndNoDeletions) {
  ASSERT_FALSE(modify(db(), {note("a"), note("b"), note("c")}).finalError);
  ASSERT_FALSE(modify(db(), {}, std::vector<RecordID>{id("b")}).finalError);
  ASSERT_FALSE(modify(db(), {note("a")}).finalError);

  FetchReply reply = fetchChanges(db(), zone);
  // Records come in the order of their latest change: a was saved again after c, so it moves
  // behind it. b is gone, and a fetch without a token does not mention its deletion.
  EXPECT_EQ(reply.changedNames(), (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(reply.deleted.empty());
  ASSERT_FALSE(reply.zoneError());
  EXPECT_FALSE(std::get<ZoneFetchSuccess>(*reply.zoneResult).moreComing);
  EXPECT_FALSE(reply.finalError);
}

TEST_F(ChangeTokens, ATokenBringsEveryChangeAndDeletionSinceInTheOrderMade) {
  ASSERT_FALSE(modify(db(), {note("a"), note("b"), note("c")}).finalError);
  ServerChangeToken t1 = fetchChanges(db(), zone).token();

  Record doc("Doc", id("d"));
  ASSERT_FALSE(modify(db(), {note("b")}).finalError);
  ASSERT_FALSE(modify(db(), {}, std::vector<RecordID>{id("a")}).finalError);
  ASSERT_FALSE(modify(db(), {doc}).finalError);
  // Saves are applied before deletions within one modify, so e is created and deleted in the same
  // call.
  ASSERT_FALSE(modify(db(), {note("e")}, std::vector<RecordID>{id("e"), id("d")}).finalError);

  FetchReply since = fetchChanges(db(), zone, t1);
  // Only the last state of each record is reported. d and e were both made and deleted after the
  // token, so they appear as deletions with no change before them.
  EXPECT_EQ(since.trace.order(), (std::vector<std::string>{"changed:b", "deleted:a", "deleted:e",
                                                           "deleted:d", "zone", "final"}));
  // A deletion carries the type the record had, which is why d comes with Doc.
  EXPECT_EQ(since.deleted, (std::vector<std::pair<std::string, std::string>>{
                               {"a", "Note"}, {"e", "Note"}, {"d", "Doc"}}));

  // The token returned by a fetch covers all it delivered, so using it at once brings nothing.
  FetchReply nothingNew = fetchChanges(db(), zone, since.token());
  EXPECT_TRUE(nothingNew.changed.empty());
  EXPECT_TRUE(nothingNew.deleted.empty());
  EXPECT_FALSE(nothingNew.zoneError());
}

TEST_F(ChangeTokens, TokensThatAreNotTheZonesCurrentOnesAreRefused) {
  ASSERT_FALSE(modify(db(), {note("a")}).finalError);
  ServerChangeToken current = fetchChanges(db(), zone).token();
  ZoneID other{"Other"};
  ASSERT_TRUE(saveZone(db(), other).zone);
  ServerChangeToken otherZones = fetchChanges(db(), other).token();

  // Re-creating the zone makes every earlier token stale, even at the same position.
  ASSERT_FALSE(deleteZone(db(), zone).error);
  ASSERT_TRUE(saveZone(db(), zone).zone);
  // One save brings the new zone to the position the old one had when its token was taken, so only
  // the zone's incarnation can tell the two apart.
  ASSERT_FALSE(modify(db(), {note("a")}).finalError);

  struct Case {
    const char* what;
    ServerChangeToken token;
    int64_t code;
  };
  const Case cases[] = {
      {"token of the deleted incarnation", current, kChangeTokenExpired},
      {"token of another zone", otherZones, kChangeTokenExpired},
      {"garbage bytes", ServerChangeToken{"not a token"}, kChangeTokenExpired},
      {"empty bytes", ServerChangeToken{""}, kChangeTokenExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FetchReply reply = fetchChanges(db(), zone, c.token);
    EXPECT_EQ(zoneCode(reply), c.code);
    EXPECT_EQ(reply.zoneError()->domain, kErrorDomain);
    EXPECT_TRUE(reply.changed.empty());
    // A refused token delivers no record callbacks, but the zone result and the final callback
    // still come, in that order.
    EXPECT_EQ(reply.trace.order(), (std::vector<std::string>{"zone", "final"}));
  }
  EXPECT_EQ(zoneCode(fetchChanges(db(), zone)), 0) << "a fetch without token still works";
}

TEST_F(ChangeTokens, AMissingZoneFailsTheZoneResult) {
  FetchReply reply = fetchChanges(db(), ZoneID{"Absent"});
  EXPECT_EQ(zoneCode(reply), kZoneNotFound);
  ASSERT_TRUE(reply.finalError);
  // The cause is in the zone result; the final error only says that some part failed.
  EXPECT_EQ(reply.finalError->code, kPartialFailure);
}

}  // namespace
}  // namespace ck::cloud::testing
