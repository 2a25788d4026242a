// The fault plan: injected errors of every operation and record, their
// exact user info, more-coming, missing asset files, latency, and that a
// plan that cannot be read injects nothing.
#include "cloud/local/fault_plan.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using FaultPlanTest = LocalCloudTest;

// The error an operation ended with, whatever its kind.
std::optional<Error> outcomeOf(Database& db, Container& container, const std::string& op) {
  // The strings are the same names a rule uses in its "op", so one word selects both the fault and
  // the call it should hit. Zone calls work on "Fresh" and leave the fixture's "Notes" alone. For
  // a fetch the error is read from the zone result, not the final one. A name that matches no
  // branch runs a modify.
  if (op == "accountStatus") return accountStatus(container).error;
  if (op == "saveZone") return saveZone(db, ZoneID{"Fresh"}).error;
  if (op == "deleteZone") return deleteZone(db, ZoneID{"Fresh"}).error;
  if (op == "fetchChanges") return fetchChanges(db, ZoneID{"Notes"}).zoneError();
  return modify(db, {Record("Note", RecordID{"m", ZoneID{"Notes"}})}).finalError;
}

// The cases run on one service that was opened before any plan existed, so a plan has to take
// effect on the next operation without reopening anything.
TEST_F(FaultPlanTest, AnErrorRuleFailsItsWholeOperationWithExactlyTheGivenUserInfo) {
  struct Case {
    const char* op;
    const char* rule;  // the rule's keys beyond "op"
    const char* domain;
    int64_t code;
    const char* description;
    // Compared as a whole map, so an extra entry fails the case just as a missing one does.
    Map userInfo;
  };
  // Order matters for the second loop: once the plan is gone, saveZone really creates "Fresh", and
  // the deleteZone after it has a zone to delete.
  const Case cases[] = {
      {"accountStatus",
       R"("code": 4)",
       kErrorDomain,
       4,
       "Injected error 4",
       {{kLocalizedDescriptionKey, "Injected error 4"}}},
      {"saveZone",
       R"("code": 7, "retryAfter": 30)",
       kErrorDomain,
       7,
       "Injected error 7",
       {{kLocalizedDescriptionKey, "Injected error 7"}, {kRetryAfterKey, 30}}},
      {"deleteZone",
       R"("code": 9, "message": "no way", "userInfo": {"k": "v", "n": 2})",
       kErrorDomain,
       9,
       "no way",
       {{kLocalizedDescriptionKey, "no way"}, {"k", "v"}, {"n", 2}}},
      {"fetchChanges",
       R"("code": 6, "retryAfter": 2.5)",
       kErrorDomain,
       6,
       "Injected error 6",
       {{kLocalizedDescriptionKey, "Injected error 6"}, {kRetryAfterKey, 2.5}}},
      {"modify",
       R"("code": -1009, "domain": "NSURLErrorDomain", "message": "offline")",
       "NSURLErrorDomain",
       -1009,
       "offline",
       {{kLocalizedDescriptionKey, "offline"}}},
      // `userInfo` adds entries; it cannot displace the description or the retry hint.
      {"modify",
       R"("code": 8, "message": "mine", "retryAfter": 4,
          "userInfo": {"NSLocalizedDescription": "theirs", "CKRetryAfter": "later", "k": "v"})",
       kErrorDomain,
       8,
       "mine",
       {{kLocalizedDescriptionKey, "mine"}, {kRetryAfterKey, 4}, {"k", "v"}}},
  };
  Container& container = *service->containerWithIdentifier(kContainer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // For the second case this gives {"rules": [{"op": "saveZone", "code": 7, "retryAfter": 30}]}.
    // Writing truncates the file, so the previous case's rule is gone.
    writeFaults(std::string(R"({"rules": [{"op": ")") + c.op + "\", " + c.rule + "}]}");
    std::optional<Error> error = outcomeOf(db(), container, c.op);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, c.domain);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->localizedDescription, c.description);
    EXPECT_EQ(error->userInfo, c.userInfo);
  }
  // With the plan file removed, the same calls must succeed, which shows that the errors above
  // came from the plan and that none of them sticks to the service.
  std::filesystem::remove(faultsPath());
  for (const auto& c : cases) EXPECT_FALSE(outcomeOf(db(), container, c.op)) << c.op;
}

TEST_F(FaultPlanTest, AFailedOperationChangesNothing) {
  // fetchChanges has no rule here.
  writeFaults(R"({"rules": [{"op": "modify", "code": 4}, {"op": "deleteZone", "code": 4},
                            {"op": "saveZone", "code": 4}]})");
  ModifyReply reply = modify(db(), {note("unwritten")});
  // An operation-wide error is delivered by the final callback alone; a per-record callback would
  // add "saved:unwritten" to the trace.
  EXPECT_EQ(reply.trace.order(), std::vector<std::string>{"final"});
  EXPECT_TRUE(deleteZone(db(), zone).error);
  EXPECT_TRUE(saveZone(db(), ZoneID{"Unmade"}).error);
  std::filesystem::remove(faultsPath());
  EXPECT_TRUE(fetchChanges(db(), zone).changed.empty()) << "zone still there, record unwritten";
  // The failed saveZone must not have created the zone, so the fetch reports it as not found.
  EXPECT_EQ(fetchChanges(db(), ZoneID{"Unmade"}).zoneError()->code, kZoneNotFound);
}

TEST_F(FaultPlanTest, AccountStatusComesFromThePlan) {
  Container& container = *service->containerWithIdentifier(kContainer);
  // Baseline without a plan file: the account is available.
  EXPECT_EQ(accountStatus(container).status, kAvailable);
  writeFaults(R"({"accountStatus": 3})");
  // The planned status arrives as an ordinary answer, not as an error.
  StatusReply reply = accountStatus(container);
  EXPECT_EQ(reply.status, kNoAccount);
  EXPECT_FALSE(reply.error);
}

TEST_F(FaultPlanTest, RecordRulesFailOnlyTheirRecord) {
  // Both records are stored before the plan is written, so the deletions below have something to
  // act on.
  ASSERT_FALSE(modify(db(), {note("keep"), note("doomed")}).finalError);
  // The third rule names the same record as the first but another operation. Its code 11 must not
  // show up in the modify, which expects 14 for "bad-save".
  writeFaults(R"({"rules": [
      {"op": "modify", "record": "bad-save", "code": 14, "message": "changed on server"},
      {"op": "modify", "record": "doomed", "code": 10},
      {"op": "fetchChanges", "record": "bad-save", "code": 11}]})");
  ModifyReply reply = modify(db(), {note("bad-save"), note("good")},
                             std::vector<RecordID>{id("doomed"), id("keep")});
  // Saves come first, then deletions: "bad-save" 14, "good" 0, "doomed" 10, "keep" 0. The modify
  // is not atomic by default, so the two healthy items go through beside the failed ones.
  EXPECT_EQ(reply.itemCodes(), (std::vector<int64_t>{14, 0, 10, 0}));
  ASSERT_TRUE(reply.finalError);
  EXPECT_EQ(reply.finalError->code, kPartialFailure);
  EXPECT_EQ(std::get<Error>(reply.saved[0].second).localizedDescription, "changed on server");

  // This replaces the whole plan, so the save of "other" that follows meets no modify rule.
  writeFaults(R"({"rules": [{"op": "fetchChanges", "record": "good", "code": 11}]})");
  ASSERT_FALSE(modify(db(), {note("other")}).finalError);
  FetchReply fetched = fetchChanges(db(), zone);
  // The names show what the first modify left behind: "doomed" survived its failed deletion,
  // "keep" is gone and "bad-save" was never stored. "good" is listed because its failure is
  // delivered as a changed entry that holds an error, which is why record() finds nothing for it.
  EXPECT_EQ(fetched.changedNames(), (std::vector<std::string>{"doomed", "good", "other"}));
  EXPECT_FALSE(fetched.record("good"));
  EXPECT_TRUE(fetched.record("doomed") && fetched.record("other"));
  // A failed record leaves the zone result a success; only the final result turns into a partial
  // failure.
  EXPECT_FALSE(fetched.zoneError());
  ASSERT_TRUE(fetched.finalError);
  EXPECT_EQ(fetched.finalError->code, kPartialFailure);
}

TEST_F(FaultPlanTest, MoreComingAndMissingAssetFilesAreReported) {
  // Each record gets its own upload file, so losing the copy of one can't be mistaken for losing
  // the other.
  Record a = note("a");
  a.set("contentAsset", AssetUpload{fileWith("a.txt", "a")});
  Record b = note("b");
  b.set("contentAsset", AssetUpload{fileWith("b.txt", "b")});
  ASSERT_FALSE(modify(db(), {a, b}).finalError);
  // Two rules apply to the same fetch: the one without a record sets a property of the zone
  // result, the other touches only record "a".
  writeFaults(R"({"rules": [{"op": "fetchChanges", "moreComing": true},
                            {"op": "fetchChanges", "record": "a", "assetFile": "missing"}]})");
  FetchReply reply = fetchChanges(db(), zone);
  ASSERT_FALSE(reply.zoneError());
  EXPECT_TRUE(std::get<ZoneFetchSuccess>(*reply.zoneResult).moreComing);
  EXPECT_FALSE(reply.finalError) << "a rule without code fails nothing";
  ASSERT_TRUE(reply.record("a") && reply.record("b"));
  // The record itself still arrives as a success with its asset field; only the path to the local
  // copy is absent.
  EXPECT_EQ(std::get<AssetDownload>(*reply.record("a")->get("contentAsset")).localCopy,
            std::nullopt);
  EXPECT_TRUE(std::get<AssetDownload>(*reply.record("b")->get("contentAsset")).localCopy);
}

TEST_F(FaultPlanTest, DelayComesBeforeTheCallbacks) {
  // No record named "x" is saved below, yet its rule's delay counts: the delays of the operation's
  // rules add up to 250 + 100 = 350 ms, whichever record they name.
  writeFaults(R"({"rules": [{"op": "modify", "delayMs": 250},
                            {"op": "modify", "record": "x", "delayMs": 100}]})");
  auto start = std::chrono::steady_clock::now();
  ModifyReply reply = modify(db(), {note("n")});
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(reply.finalError);
  // Only a lower bound is checked, because a slow machine can lengthen the wait but not shorten
  // it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(350));
}

TEST_F(FaultPlanTest, APlanThatCannotBeReadInjectsNothing) {
  // Four ways to be unusable: broken JSON, a list at the top level, keys with values of the wrong
  // type, and a list whose entries are a rule without "op", a rule with an unknown one and a bare
  // number.
  const std::string plans[] = {
      "{not json",
      R"(["a list"])",
      R"({"rules": "not a list", "accountStatus": "3"})",
      R"({"rules": [{"code": 4}, {"op": "nonsense", "code": 4}, 7]})",
  };
  Container& container = *service->containerWithIdentifier(kContainer);
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan);
    writeFaults(plan);
    StatusReply status = accountStatus(container);
    EXPECT_EQ(status.status, kAvailable);
    EXPECT_FALSE(status.error);
    EXPECT_FALSE(modify(db(), {note("n")}).finalError);
  }
  std::filesystem::remove(faultsPath());
  std::filesystem::create_directory(faultsPath());  // exists but cannot be read as a file
  EXPECT_FALSE(modify(db(), {note("n")}).finalError);
}

TEST_F(FaultPlanTest, OnlyASmallRegularFileIsReadAndNothingElseBlocksOrAborts) {
  // The status 2 marks a plan that was read: it reaches the reply only if the file's contents were
  // used.
  const std::string plan = R"({"accountStatus": 2})";
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    int64_t status;
  };
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end, so
  // a careless read would hang or grow without limit. The padded plan is valid JSON of 20 +
  // 1048576 bytes, so its size is the only reason to refuse it. The last case shows that a symlink
  // is followed when it leads to a small regular file.
  const Case cases[] = {
      {"a FIFO no one writes",
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kAvailable},
      {"a symlink to an endless device",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, kAvailable},
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       kAvailable},
      {"a plan padded past 1 MiB",
       [&](const std::string& p) { std::ofstream(p) << plan << std::string(1 << 20, ' '); },
       kAvailable},
      {"a symlink to a small plan",
       [&](const std::string& p) {
         // The temporary stream closes at the end of this statement, so the target is complete
         // before the link to it exists.
         std::ofstream(p + ".real") << plan;
         std::filesystem::create_symlink(p + ".real", p);
       },
       2},
  };
  Container& container = *service->containerWithIdentifier(kContainer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the FIFO, link or directory of the previous case, since creating the next one would
    // fail on an existing path. A link is removed without touching its target.
    std::filesystem::remove_all(faultsPath());
    c.make(faultsPath());
    StatusReply status = accountStatus(container);
    EXPECT_EQ(status.status, c.status);
    EXPECT_FALSE(status.error);
  }
}

TEST(FaultPlanDelay, DelaysAreCappedAndTheirSumCannotOverflow) {
  using std::chrono::milliseconds;
  // The largest int64_t value; adding even 1 to it would overflow a signed 64-bit sum.
  const std::string largest = "9223372036854775807";
  const milliseconds cap = std::chrono::minutes(10);  // the documented cap
  struct Case {
    std::vector<std::string> delays;  // the delayMs of each modify rule
    milliseconds expected;
  };
  // The cap of 600000 ms holds for a single delay (600001) as well as for a sum (600000 + 1),
  // while a total below it, 250 + 100, stays exact.
  const Case cases[] = {
      {{"250", "100"}, milliseconds(350)},
      {{largest, largest}, cap},
      {{largest, "1"}, cap},
      {{std::to_string(cap.count()), "1"}, cap},
      {{std::to_string(cap.count() + 1)}, cap},
  };
  ck::testing::TempDir dir;
  for (const auto& c : cases) {
    std::string rules;
    for (const auto& delay : c.delays)
      rules += (rules.empty() ? "" : ", ") + std::string(R"({"op": "modify", "delayMs": )") +
               delay + "}";
    SCOPED_TRACE(rules);
    // The stream is a temporary, so the plan is flushed and closed before load() opens it on the
    // next line.
    std::ofstream(dir.file("plan.json")) << R"({"rules": [)" + rules + "]}";
    local::FaultPlan loaded = local::FaultPlan::load(dir.file("plan.json"));
    EXPECT_EQ(loaded.delay(local::FaultOp::kModify), c.expected);
    // A delay belongs to its own operation and must not leak into others.
    EXPECT_EQ(loaded.delay(local::FaultOp::kFetchChanges), milliseconds(0));
  }
}

TEST(FaultPlanTransport, OnlyAnHttpStatusInRangeOrADropOfARecordlessRuleCounts) {
  struct Case {
    const char* rule;
    std::optional<int> status;  // of the modify rule found, if one is
    bool drop;
  };
  // 599 is accepted while 600 and 99 are not. A status given as a string, "drop": false, a rule
  // tied to a record and a rule of another operation each leave the modify without a transport
  // fault.
  const Case cases[] = {
      {R"({"op": "modify", "httpStatus": 502})", 502, false},
      {R"({"op": "modify", "httpStatus": 599})", 599, false},
      {R"({"op": "modify", "drop": true})", std::nullopt, true},
      {R"({"op": "modify", "httpStatus": 600})", std::nullopt, false},
      {R"({"op": "modify", "httpStatus": 99})", std::nullopt, false},
      {R"({"op": "modify", "httpStatus": "502"})", std::nullopt, false},
      {R"({"op": "modify", "drop": false})", std::nullopt, false},
      {R"({"op": "modify", "record": "a", "httpStatus": 502})", std::nullopt, false},
      {R"({"op": "fetchChanges", "httpStatus": 502})", std::nullopt, false},
  };
  ck::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::ofstream(dir.file("plan.json")) << R"({"rules": [)" << c.rule << "]}";
    local::FaultPlan loaded = local::FaultPlan::load(dir.file("plan.json"));
    const local::FaultRule* found = loaded.transportFault(local::FaultOp::kModify);
    // A rule is expected exactly when the case names a status or a drop; otherwise the lookup must
    // give null, even though the plan does contain a rule.
    ASSERT_EQ(found != nullptr, c.status.has_value() || c.drop);
    if (!found) continue;
    // Both fields are compared, so a status rule must not also drop the connection, nor a drop
    // rule carry a status.
    EXPECT_EQ(found->httpStatus, c.status);
    EXPECT_EQ(found->dropConnection, c.drop);
  }
}

}  // namespace
}  // namespace ck::cloud::testing
