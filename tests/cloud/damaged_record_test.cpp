// A record whose stored fields cannot be decoded fails on its own: a fetch
// reports it as a record error and delivers the others, and saving over it,
// deleting it or deleting its zone succeed.
#include "cloud/local/field_codec.h"
#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using DamagedRecord = LocalCloudTest;

// Stored field blobs that the store never writes.
std::vector<std::pair<const char*, std::string>> damages() {
  // Most of the damaged blobs are cut or altered from this valid one, so they differ from it in
  // one respect only. The last is spelled out with its length of 7, because it contains zero bytes
  // and a plain literal would end at the first of them.
  std::string valid = local::encodeFields({{"title", std::string("a title")}});
  return {
      {"empty", ""},
      {"unknown layout", "\x09" + valid.substr(1)},
      {"truncated", valid.substr(0, valid.size() - 3)},
      {"unknown kind", std::string("\x01\x01\x00\x00\x00t\x63", 7)},
  };
}

TEST_F(DamagedRecord, AFetchReportsItAsARecordErrorAndDeliversTheOthers) {
  for (const auto& [what, blob] : damages()) {
    SCOPED_TRACE(what);
    // Saving broken again on each pass also replaces the damaged blob of the pass before.
    ASSERT_FALSE(modify(db(), {note("a"), note("broken"), note("c")}).finalError);
    // This changes the store directly, since no save through the service would produce such a
    // blob.
    overwriteStoredFields(storeDir(), "broken", blob);

    FetchReply reply = fetchChanges(db(), zone);
    EXPECT_FALSE(reply.zoneError()) << "the zone itself is fine";
    EXPECT_TRUE(reply.record("a"));
    EXPECT_TRUE(reply.record("c"));
    // The loop alone would pass if broken were left out of the reply, so the flag makes sure it
    // was reported.
    bool reported = false;
    for (const auto& [name, result] : reply.changed) {
      if (name != "broken") continue;
      auto* error = std::get_if<Error>(&result);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, kErrorDomain);
      EXPECT_EQ(error->code, kInternalError);
      reported = true;
    }
    EXPECT_TRUE(reported);
    ASSERT_TRUE(reply.finalError);
    // The damaged record makes the fetch as a whole a partial failure, although the zone result is
    // a success.
    EXPECT_EQ(reply.finalError->code, kPartialFailure);
  }
}

TEST_F(DamagedRecord, SavingOverItDeletingItAndResettingItsZoneSucceed) {
  struct Action {
    const char* what;
    std::function<std::optional<Error>()> run;
    bool recordAfter;
  };
  const Action actions[] = {
      {"save",
       [this] {
         Record r = note("broken");
         r.set("title", std::string("new"));
         return modify(db(), {r}).finalError;
       },
       true},
      {"delete",
       [this] { return modify(db(), {}, std::vector<RecordID>{id("broken")}).finalError; }, false},
      {"zone deletion", [this] { return deleteZone(db(), zone).error; }, false},
  };
  // Each of the four damages meets each of the three actions, twelve runs in all.
  for (const auto& [what, blob] : damages()) {
    for (const auto& action : actions) {
      SCOPED_TRACE(std::string(what) + ", " + action.what);
      // The zone may have been deleted by the run before. Saving one that still exists succeeds as
      // well, so each run can start this way.
      ASSERT_TRUE(saveZone(db(), zone).zone);
      ASSERT_FALSE(modify(db(), {note("broken")}).finalError);
      overwriteStoredFields(storeDir(), "broken", blob);

      EXPECT_FALSE(action.run());
      // After the zone deletion the fetch below needs a zone to look at; for the other actions
      // this changes nothing.
      ASSERT_TRUE(saveZone(db(), zone).zone);
      FetchReply after = fetchChanges(db(), zone);
      // No partial failure means that the damaged blob is really gone and is not just skipped.
      EXPECT_FALSE(after.finalError);
      const Record* record = after.record("broken");
      EXPECT_EQ(record != nullptr, action.recordAfter);
      if (record) {
        EXPECT_EQ(*record->get("title"), FieldValue(std::string("new")));
      }
    }
  }
}

}  // namespace
}  // namespace ck::cloud::testing
