// `pull` in cloud mode against the cloud test double: the events in the
// service's order, the summary, and when the stored change token moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/token_file_name.h"
#include "core/token_store.h"
#include "support/core_harness.h"
#include "support/json_line.h"

namespace ck {
namespace {

using cloud::FakeChanged;
using cloud::FakeDeleted;
using cloud::Record;
using cloud::RecordID;
using cloud::ServerChangeToken;
using testing::CoreHarness;
using testing::obj;

// Owner and name together make up the zone id, so the comparison with fetches[0].zoneID checks
// that a request without a "zone" key asks for this zone under the current user.
const cloud::ZoneID kZone{"Corvantis", cloud::kCurrentUserDefaultName};

RecordID idOf(const std::string& name) { return RecordID{name, kZone}; }

Record recordOf(const std::string& type, const std::string& name, const std::string& title) {
  Record r(type, idOf(name));
  r.set("title", title);
  return r;
}

// The path comes from tokenFilePath itself, so the tests check which container and zone pair a
// token is filed under, not how the file name is spelled. A test that sends a "zone" override
// passes the same name here to find that zone's file.
std::string tokenPath(const CoreHarness& h, const std::string& zone = "Corvantis") {
  return tokenFilePath(h.state.path(), "iCloud.test.container", zone);
}

// An absent token becomes nullopt, so one comparison can tell "kept", "replaced" and "gone" apart.
std::optional<std::string> storedToken(const std::string& path) {
  auto token = readStoredToken(path);
  return token ? std::optional(token->bytes) : std::nullopt;
}

// Runs one request and returns its `n` lines, failing when another follows.
std::vector<Map> run(CoreHarness& h, const std::string& request, size_t n) {
  // A test may call run several times on one harness, and the sink still holds the lines of
  // earlier requests. Their number is the offset at which this request's lines begin.
  size_t before = h.sink.settle(std::chrono::milliseconds(0)).size();
  h.core->handle(obj(request));
  // Waiting for the expected count alone would miss a surplus line that arrives a moment later.
  // The 50 ms settle afterwards gives such a line time to show up before the count is compared.
  h.sink.waitFor(before + n);
  auto lines = h.sink.settle(std::chrono::milliseconds(50));
  EXPECT_EQ(lines.size(), before + n) << request;
  // EXPECT_EQ records a mismatch and carries on, so the slice can be shorter or longer than n. The
  // min keeps the start iterator inside the vector.
  return std::vector<Map>(lines.begin() + static_cast<long>(std::min(before, lines.size())),
                          lines.end());
}

// Both pulls run on one harness, so the token file written by the first is what makes the second
// incremental: false with no file, true once "t1" is stored.
TEST(Pull, EmptyZoneStoresTheTokenAndTheNextPullIsIncremental) {
  CoreHarness h;
  h.cloud.script().zoneToken = ServerChangeToken{"t1"};
  auto first = run(h, R"({"cmd":"pull","req":1})", 1);
  EXPECT_EQ(first[0], obj(R"({"req":1,"ok":true,"count":0,"hasMore":false,"incremental":false})"));
  EXPECT_EQ(storedToken(tokenPath(h)), "t1");

  // The scripted token is the one handed out at the end of the next fetch, so "t2" ends up in the
  // file while the second fetch still sends "t1".
  h.cloud.script().zoneToken = ServerChangeToken{"t2"};
  auto second = run(h, R"({"cmd":"pull","req":2})", 1);
  EXPECT_EQ(second[0], obj(R"({"req":2,"ok":true,"count":0,"hasMore":false,"incremental":true})"));
  EXPECT_EQ(storedToken(tokenPath(h)), "t2");

  auto fetches = h.cloud.log().fetches;
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[0].zoneID, kZone);
  EXPECT_TRUE(fetches[0].fetchAllChanges);
  EXPECT_FALSE(fetches[0].previousToken.has_value());
  EXPECT_EQ(fetches[1].previousToken, ServerChangeToken{"t1"});
}

TEST(Pull, StreamsChangesAndDeletionsInTheServicesOrder) {
  CoreHarness h;
  // The types differ on purpose. "Note" gives kind note and "Doc" gives doc, while the lower-case
  // "doc" of record c comes out as note, so the match on the type name is case-sensitive.
  h.cloud.script().fetchEvents = {
      FakeChanged{idOf("a"), recordOf("Note", "a", "A")},
      FakeDeleted{idOf("gone"), "Note"},
      FakeChanged{idOf("b"), recordOf("Doc", "b", "B")},
      FakeChanged{idOf("c"), recordOf("doc", "c", "C")},
  };
  auto lines = run(h, R"({"cmd":"pull","req":"r"})", 5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], obj(R"({"req":"r","kind":"note","name":"a","fields":{"title":"A"}})"));
  // A deletion line carries the name but no kind of record, although the event itself says "Note".
  EXPECT_EQ(lines[1], obj(R"({"req":"r","kind":"deleted","name":"gone"})"));
  EXPECT_EQ(lines[2], obj(R"({"req":"r","kind":"doc","name":"b","fields":{"title":"B"}})"));
  EXPECT_EQ(lines[3], obj(R"({"req":"r","kind":"note","name":"c","fields":{"title":"C"}})"));
  // The count covers three changes and one deletion, 3 + 1 = 4.
  EXPECT_EQ(lines[4],
            obj(R"({"req":"r","ok":true,"count":4,"hasMore":false,"incremental":false})"));
}

TEST(Pull, AFailedRecordIsReportedAndNotCounted) {
  CoreHarness h;
  // The failure comes first, so the test also shows that a record after it is still delivered.
  h.cloud.script().fetchEvents = {
      FakeChanged{idOf("lost"), cloud::makeCloudError(cloud::kUnknownItem, "Not found.")},
      FakeChanged{idOf("a"), recordOf("Note", "a", "A")},
  };
  auto lines = run(h, R"({"cmd":"pull","req":1})", 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], obj(R"({"req":1,"kind":"error","name":"lost","error":"record-not-found"})"));
  // Two events arrived but one was an error, hence a count of 1. The pull stays ok, because a
  // failure of one record is not a failure of the zone.
  EXPECT_EQ(lines[2], obj(R"({"req":1,"ok":true,"count":1,"hasMore":false,"incremental":false})"));
  // The script sets no zoneToken here, so "token-1" is what the test double hands out by default.
  // Finding it in the file shows that a record the service could not deliver does not hold the
  // token back.
  EXPECT_EQ(storedToken(tokenPath(h)), "token-1");
}

TEST(Pull, AnUnreadableAttachmentKeepsTheOldToken) {
  CoreHarness h;
  // The old token has to be on disk before the request, both to make the pull incremental and to
  // show afterwards whether it was replaced.
  storeToken(tokenPath(h), ServerChangeToken{"old"});
  Record r("Note", idOf("big"));
  // The path lies in the harness's temporary directory, but no file is ever created there, so
  // reading the attachment fails.
  r.set("contentAsset", cloud::AssetDownload{h.tmp.file("no-such-download")});
  h.cloud.script().fetchEvents = {FakeChanged{idOf("big"), r},
                                  FakeChanged{idOf("a"), recordOf("Note", "a", "A")}};
  h.cloud.script().zoneToken = ServerChangeToken{"new"};
  auto lines = run(h, R"({"cmd":"pull","req":1})", 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], obj(R"({"req":1,"kind":"error","name":"big","error":"asset-unreadable"})"));
  // The unreadable record is counted here, unlike the one the service failed to deliver in the
  // test above: big and a give 2.
  EXPECT_EQ(lines[2], obj(R"({"req":1,"ok":true,"count":2,"hasMore":false,"incremental":true})"));
  // The service did deliver this change, so moving to "new" would mean it is not sent again and
  // its content is lost. Keeping "old" lets the next pull fetch it once more.
  EXPECT_EQ(storedToken(tokenPath(h)), "old");
}

TEST(Pull, AnAttachmentComesBackAsContent) {
  CoreHarness h;
  std::string download = h.tmp.file("download.txt");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the pull reads it.
  std::ofstream(download) << "long note text";
  Record r("Note", idOf("n"));
  r.set("contentAsset", cloud::AssetDownload{download});
  r.set("assetUpdatedAt", int64_t{1500});
  h.cloud.script().fetchEvents = {FakeChanged{idOf("n"), r}};
  auto lines = run(h, R"({"cmd":"pull","req":1})", 2);
  ASSERT_EQ(lines.size(), 2u);
  // The attachment's text takes the place of "content" and its stamp 1500 becomes "updatedAt".
  // Neither "contentAsset" nor "assetUpdatedAt" appears in the event.
  EXPECT_EQ(lines[0], obj(R"({"req":1,"kind":"note","name":"n",
                              "fields":{"content":"long note text","updatedAt":1500}})"));
}

TEST(Pull, MoreComingKeepsTheOldToken) {
  CoreHarness h;
  storeToken(tokenPath(h), ServerChangeToken{"old"});
  // No zoneToken is scripted, so a token stored by mistake would show up as "token-1" instead of
  // "old".
  h.cloud.script().zoneMoreComing = true;
  auto lines = run(h, R"({"cmd":"pull","req":1})", 1);
  // A zone with more to come is still a success. The caller learns from hasMore that it has to
  // pull again.
  EXPECT_EQ(lines[0], obj(R"({"req":1,"ok":true,"count":0,"hasMore":true,"incremental":true})"));
  EXPECT_EQ(storedToken(tokenPath(h)), "old");
}

TEST(Pull, AnExpiredTokenIsForgottenAndTheNextPullStartsOver) {
  CoreHarness h;
  storeToken(tokenPath(h), ServerChangeToken{"old"});
  h.cloud.script().zoneError = cloud::makeCloudError(cloud::kChangeTokenExpired, "Expired.");
  auto lines = run(h, R"({"cmd":"pull","req":1})", 1);
  // The "incremental" flag describes the attempt, which did send a token, so it is true even
  // though that token was refused.
  EXPECT_EQ(lines[0], obj(R"({"req":1,"ok":false,"count":0,"hasMore":false,"incremental":true,
                              "error":"change-token-expired","message":"Expired."})"));
  // Were the file left in place, the next pull would send the same expired token and fail the same
  // way again.
  EXPECT_FALSE(std::filesystem::exists(tokenPath(h)));

  // The scripted error stays in force until it is cleared, so without this reset the second pull
  // would fail too.
  h.cloud.script().zoneError.reset();
  auto next = run(h, R"({"cmd":"pull","req":2})", 1);
  EXPECT_EQ(next[0], obj(R"({"req":2,"ok":true,"count":0,"hasMore":false,"incremental":false})"));
  // Index 1 is the second fetch. Having no previous token makes it a full one, which agrees with
  // "incremental":false in the reply.
  EXPECT_FALSE(h.cloud.log().fetches.at(1).previousToken.has_value());
}

TEST(Pull, AZoneFailureCarriesItsDetailAndKeepsTheToken) {
  CoreHarness h;
  storeToken(tokenPath(h), ServerChangeToken{"old"});
  cloud::Error busy{cloud::kErrorDomain, 23, "Zone busy.", {}};
  // This one entry feeds two parts of the summary: "retryAfterSeconds" as the number 30.0 and
  // "detail" as the text "CKRetryAfter=30".
  busy.userInfo.set(cloud::kRetryAfterKey, 30);
  h.cloud.script().zoneError = busy;
  // The record is delivered before the zone fails, so its event goes out first and the failed
  // summary still counts 1.
  h.cloud.script().fetchEvents = {FakeChanged{idOf("a"), recordOf("Note", "a", "A")}};
  auto lines = run(h, R"({"cmd":"pull","req":1})", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], obj(R"({"req":1,"ok":false,"count":1,"hasMore":false,"incremental":true,
                              "error":"zone-busy","message":"Zone busy.",
                              "retryAfterSeconds":30.0,"detail":"CKRetryAfter=30"})"));
  // Record a was already sent, but the zone did not finish. With "old" kept, a repeated pull
  // starts from the same point and misses nothing.
  EXPECT_EQ(storedToken(tokenPath(h)), "old");
}

// Per-record failures may also surface as the operation's own error; after a
// clean zone result that must neither fail the pull nor hold the token back.
TEST(Pull, AnOperationErrorAfterACleanZoneResultStaysOk) {
  CoreHarness h;
  h.cloud.script().fetchEvents = {
      FakeChanged{idOf("x"), cloud::makeCloudError(cloud::kUnknownItem, "Not found.")}};
  h.cloud.script().fetchFinalError = cloud::makeCloudError(cloud::kPartialFailure, "Partial.");
  auto lines = run(h, R"({"cmd":"pull","req":1})", 2);
  ASSERT_EQ(lines.size(), 2u);
  // The scripted partial failure appears nowhere in the summary. The count is 0 because the single
  // event was an error.
  EXPECT_EQ(lines[1], obj(R"({"req":1,"ok":true,"count":0,"hasMore":false,"incremental":false})"));
  EXPECT_EQ(storedToken(tokenPath(h)), "token-1");
}

TEST(Pull, DropTokenFetchesEverythingAndStoresTheNewToken) {
  CoreHarness h;
  // Without a stored token the pull would be a full one anyway, and the test could not tell
  // whether dropToken had any effect.
  storeToken(tokenPath(h), ServerChangeToken{"old"});
  auto lines = run(h, R"({"cmd":"pull","req":1,"dropToken":true})", 1);
  EXPECT_EQ(lines[0], obj(R"({"req":1,"ok":true,"count":0,"hasMore":false,"incremental":false})"));
  EXPECT_FALSE(h.cloud.log().fetches.at(0).previousToken.has_value());
  // Dropping concerns the old token alone. The token received at the end of this full fetch is
  // stored as usual, so the pull after it can be incremental again.
  EXPECT_EQ(storedToken(tokenPath(h)), "token-1");
}

TEST(Pull, WithoutReqNoLineCarriesReq) {
  CoreHarness h;
  // One event of each sort makes the check below cover change, error, deletion and summary lines
  // alike.
  h.cloud.script().fetchEvents = {
      FakeChanged{idOf("a"), recordOf("Note", "a", "A")},
      FakeChanged{idOf("x"), cloud::makeCloudError(cloud::kUnknownItem, "Not found.")},
      FakeDeleted{idOf("d"), "Doc"},
  };
  auto lines = run(h, R"({"cmd":"pull"})", 4);
  ASSERT_EQ(lines.size(), 4u);
  for (const Map& line : lines) EXPECT_FALSE(line.contains("req"));
  // The change and the deletion count, the failed record does not, so three events give 2.
  EXPECT_EQ(lines[3], obj(R"({"ok":true,"count":2,"hasMore":false,"incremental":false})"));
}

TEST(Pull, ProtocolOnlyLeavesTheTokenFileAlone) {
  CoreHarness h(CoreMode::kProtocolOnly);
  storeToken(tokenPath(h), ServerChangeToken{"old"});
  // The request asks for the token to be dropped, the strongest case: even then the file must
  // survive, since no fetch runs that could replace it.
  auto lines = run(h, R"({"cmd":"pull","req":1,"dropToken":true})", 1);
  EXPECT_EQ(lines[0], obj(R"({"req":1,"ok":true,"count":0,"hasMore":false,"incremental":false,
                              "protocolOnly":true})"));
  EXPECT_EQ(storedToken(tokenPath(h)), "old");
  EXPECT_TRUE(h.cloud.log().fetches.empty());
}

TEST(Pull, AnotherZoneReadsAndWritesItsOwnFile) {
  CoreHarness h;
  storeToken(tokenPath(h), ServerChangeToken{"default-zone"});
  h.cloud.script().zoneToken = ServerChangeToken{"other-zone"};
  auto lines = run(h, R"({"cmd":"pull","req":1,"zone":"Other"})", 1);
  // The default zone's token must not leak into this pull. "Other" has no file yet, so the pull is
  // a full one.
  EXPECT_EQ(lines[0].find("incremental")->asBool(), false);
  auto fetch = h.cloud.log().fetches.at(0);
  EXPECT_EQ(fetch.zoneID.zoneName, "Other");
  EXPECT_FALSE(fetch.previousToken.has_value());
  // Both files are checked, because a token written to the wrong one would leave "Other" without a
  // token or overwrite "default-zone".
  EXPECT_EQ(storedToken(tokenPath(h, "Other")), "other-zone");
  EXPECT_EQ(storedToken(tokenPath(h)), "default-zone");
}

// A request that changes container, zone and state directory while a pull is
// in flight must not move that pull's token into the new pair's file.
struct InFlightRow {
  // The label becomes part of the test's name, so it may hold letters, digits and underscores, but
  // no blanks.
  std::string label;
  bool zoneFails;  // with an expired token: the drop must hit the original file too
};

class PullWithOverrideInFlight : public ::testing::TestWithParam<InFlightRow> {};

TEST_P(PullWithOverrideInFlight, KeepsToItsOwnTokenFile) {
  CoreHarness h;
  testing::TempDir otherState;
  // Both paths are worked out before any request is sent, so they do not depend on what the core's
  // current container, zone and state directory turn out to be.
  const std::string original = tokenPath(h);
  const std::string other = tokenFilePath(otherState.path(), "iCloud.other", "Elsewhere");
  storeToken(original, ServerChangeToken{"old"});
  storeToken(other, ServerChangeToken{"other-pair"});
  h.cloud.script().zoneToken = ServerChangeToken{"new"};
  if (GetParam().zoneFails)
    h.cloud.script().zoneError = cloud::makeCloudError(cloud::kChangeTokenExpired, "Expired.");

  // The hold must come before the pull. Otherwise the fetch could finish before the second request
  // changes the settings, and the case under test would not arise.
  h.cloud.holdOperations();
  h.core->handle(obj(R"({"cmd":"pull","req":1})"));
  // The overrides travel on a separate request, so they take effect while the pull started above
  // is still waiting for its answer.
  h.core->handle(obj(R"({"cmd":"none","req":2,"container":"iCloud.other","zone":"Elsewhere",
                         "stateDir":")" +
                     otherState.path() + R"("})"));
  h.cloud.releaseOperations();
  // Each request produces one line, and the test leaves open which of the two comes first.
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);

  // This proves that the override did take effect. If it had been ignored, the two checks on the
  // files would pass without testing anything.
  EXPECT_EQ(h.core->tokenFilePath(), other);
  EXPECT_EQ(storedToken(other), "other-pair");
  std::optional<std::string> expected;
  // With an expired token the expectation stays nullopt, meaning the original file is gone. In the
  // other row it holds "new".
  if (!GetParam().zoneFails) expected = "new";
  EXPECT_EQ(storedToken(original), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PullWithOverrideInFlight,
                         ::testing::Values(InFlightRow{"stores_the_new_token", false},
                                           InFlightRow{"drops_an_expired_token", true}),
                         [](const auto& row) { return row.param.label; });

}  // namespace
}  // namespace ck
