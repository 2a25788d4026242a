// `push` in cloud mode against the cloud test double: what is sent in the
// one batch, and the reply for each way the batch can end.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "push_test_support.h"
#include "support/core_harness.h"

namespace ck {
namespace {

using testing::CoreHarness;
using testing::message;
using testing::text;

// Records to save and names to delete must both carry this zone. The batch test below compares
// complete record ids, owner included.
const cloud::ZoneID kZone{"Corvantis", cloud::kCurrentUserDefaultName};

// The description given here comes back as "detail" for a failed item and as "message" for a
// failed batch, so each row can expect its exact text.
cloud::Error cloudError(int64_t code, const std::string& description) {
  return cloud::makeCloudError(code, description);
}

// A cloud error whose user info holds nothing, so no `detail` can come of it.
cloud::Error bareError(int64_t code) {
  return cloud::Error{cloud::kErrorDomain, code, "Bare.", {}};
}

struct FlowRow {
  // Free text is fine here, because the label goes to SCOPED_TRACE and does not become part of a
  // test name.
  std::string label;
  std::string request;
  std::function<void(cloud::FakeScript&)> script;
  std::string reply;
  // True means exactly one batch is sent and false means none. A request that leaves nothing to
  // send has to be answered without calling the service.
  bool reachesCloud;
};

std::vector<FlowRow> flowRows() {
  using S = cloud::FakeScript;
  // Nothing scripted means that every item the service receives succeeds.
  auto none = [](S&) {};
  return {
      {"no lists: nothing to send", R"({"cmd":"push","req":1})", none,
       R"({"req":1,"ok":true,"saved":0,"deleted":0,"failed":[],"malformed":0,"malformedItems":[]})",
       false},
      {"empty lists and empty delete names: nothing to send",
       R"({"cmd":"push","req":2,"notes":[],"docs":[],"delete":["",""]})", none,
       R"({"req":2,"ok":true,"saved":0,"deleted":0,"failed":[],"malformed":0,"malformedItems":[]})",
       false},
      {"every item malformed: nothing to send, not ok",
       R"({"cmd":"push","req":3,"notes":[{"fields":{}},{"name":"n","fields":[]}],
           "docs":[{"name":"","fields":{}}],"delete":[""]})",
       none,
       R"({"req":3,"ok":false,"saved":0,"deleted":0,"failed":[],"malformed":3,"malformedItems":[{"list":"notes","index":0,"reason":"no-name"},{"list":"notes","index":1,"name":"n","reason":"no-fields"},{"list":"docs","index":0,"reason":"no-name"}]})",
       false},
      {"request without req", R"({"cmd":"push"})", none,
       R"({"ok":true,"saved":0,"deleted":0,"failed":[],"malformed":0,"malformedItems":[]})", false},
      {"saved note beside a malformed doc is ok",
       R"({"cmd":"push","req":4,"notes":[{"name":"a","fields":{}}],"docs":[{"name":5}]})", none,
       R"({"req":4,"ok":true,"saved":1,"deleted":0,"failed":[],"malformed":1,"malformedItems":[{"list":"docs","index":0,"reason":"no-name"}]})",
       true},
      // Loud input: a list of the wrong kind and elements of the wrong kind are
      // each named, and the good items beside them still go.
      {"notes an object: one malformed item, nothing to send",
       R"({"cmd":"push","req":20,"notes":{"name":"a","fields":{}}})", none,
       R"({"req":20,"ok":false,"saved":0,"deleted":0,"failed":[],"malformed":1,
           "malformedItems":[{"list":"notes","reason":"not-a-list"}]})",
       false},
      {"docs a string and delete a number", R"({"cmd":"push","req":21,"docs":"d","delete":3})",
       none,
       R"({"req":21,"ok":false,"saved":0,"deleted":0,"failed":[],"malformed":2,
           "malformedItems":[{"list":"docs","reason":"not-a-list"},
                             {"list":"delete","reason":"not-a-list"}]})",
       false},
      {"null lists count as absent", R"({"cmd":"push","req":22,"notes":null,"delete":null})", none,
       R"({"req":22,"ok":true,"saved":0,"deleted":0,"failed":[],"malformed":0,"malformedItems":[]})",
       false},
      {"elements that are no object beside a good note",
       R"({"cmd":"push","req":23,"notes":[{"name":"good1","fields":{"title":"g"}},1,"s",null,[]]})",
       none,
       R"({"req":23,"ok":true,"saved":1,"deleted":0,"failed":[],"malformed":4,"malformedItems":[
           {"list":"notes","index":1,"reason":"not-an-object"},
           {"list":"notes","index":2,"reason":"not-an-object"},
           {"list":"notes","index":3,"reason":"not-an-object"},
           {"list":"notes","index":4,"reason":"not-an-object"}]})",
       true},
      {"a number among the names to delete",
       R"({"cmd":"push","req":24,"delete":["a",2,{"name":"b"}]})", none,
       R"({"req":24,"ok":true,"saved":0,"deleted":1,"failed":[],"malformed":2,"malformedItems":[
           {"list":"delete","index":1,"reason":"not-a-string"},
           {"list":"delete","index":2,"reason":"not-a-string"}]})",
       true},
      {"refusals come notes first, then docs, then delete, whatever the key order",
       R"({"cmd":"push","req":25,"delete":[1],"docs":[{"name":"d","fields":{}},2],"notes":3})",
       none,
       R"({"req":25,"ok":true,"saved":1,"deleted":0,"failed":[],"malformed":3,"malformedItems":[
           {"list":"notes","reason":"not-a-list"},
           {"list":"docs","index":1,"reason":"not-an-object"},
           {"list":"delete","index":0,"reason":"not-a-string"}]})",
       true},
      {"one of two saves fails",
       R"({"cmd":"push","req":5,"notes":[{"name":"a","fields":{}},{"name":"b","fields":{}}]})",
       [](S& s) { s.saveErrors.emplace("b", cloudError(14, "Changed on the server.")); },
       R"({"req":5,"ok":false,"saved":1,"deleted":0,"malformed":0,"malformedItems":[],"failed":[
           {"name":"b","reason":"server-record-changed","detail":"Changed on the server."}]})",
       true},
      {"deletion of a record already gone is absorbed",
       R"({"cmd":"push","req":6,"delete":["gone"]})",
       [](S& s) { s.deleteErrors.emplace("gone", cloudError(11, "Unknown item.")); },
       R"({"req":6,"ok":true,"saved":0,"deleted":1,"failed":[],"malformed":0,"malformedItems":[]})",
       true},
      {"absorbed deletion with the partial-failure final is still success",
       R"({"cmd":"push","req":7,"notes":[{"name":"a","fields":{}}],"delete":["gone"]})",
       [](S& s) {
         // Code 11 says the record does not exist, which is what a deletion wants to achieve. The
         // item counts as deleted and is not listed under "failed".
         s.deleteErrors.emplace("gone", cloudError(11, "Unknown item."));
         // The service sums up item failures in this final error. As the single failure was
         // absorbed, nothing is left to report and the reply is the ordinary success, with its
         // counts.
         s.modifyFinalError = cloudError(2, "Some items failed.");
       },
       R"({"req":7,"ok":true,"saved":1,"deleted":1,"failed":[],"malformed":0,"malformedItems":[]})",
       true},
      {"another deletion failure is listed and still counted",
       R"({"cmd":"push","req":8,"delete":["x","y"]})",
       [](S& s) { s.deleteErrors.emplace("x", bareError(10)); },
       R"({"req":8,"ok":false,"saved":0,"deleted":2,"malformed":0,"malformedItems":[],"failed":[
           {"name":"x","reason":"permission-failure","op":"delete"}]})",
       true},
      {"partial-failure final with a listed failure keeps the error reply",
       R"({"cmd":"push","req":9,"delete":["x","gone"]})",
       [](S& s) {
         // Code 10 is a real failure, so x stays listed. That is what makes the partial failure
         // below count, in contrast to the row with the absorbed deletion alone.
         s.deleteErrors.emplace("x", bareError(10));
         // The absorbed item is kept out of "failed" in the error reply too, so x stands there by
         // itself.
         s.deleteErrors.emplace("gone", cloudError(11, "Unknown item."));
         // With a failure still listed, the final error decides the form of the reply: it has
         // "error" and "message" and leaves out the "saved" and "deleted" counts.
         s.modifyFinalError = cloudError(2, "Some items failed.");
       },
       R"({"req":9,"ok":false,"error":"partial-failure","message":"Some items failed.",
           "malformed":0,"malformedItems":[],"failed":[{"name":"x","reason":"permission-failure","op":"delete"}]})",
       true},
      {"final error of the whole batch",
       R"({"cmd":"push","req":10,"notes":[{"name":"a","fields":{}},{"name":"b","fields":{}}],
           "docs":[{"name":""}]})",
       [](S& s) {
         // A failure reported for one item before the batch ended is kept beside the batch's own
         // error, each with its own reason. Record b got no such report and is not listed.
         s.saveErrors.emplace("a", cloudError(3, "Offline."));
         cloud::Error e = cloudError(4, "Network failure.");
         // The entry is repeated twice in the reply, as the number in "retryAfterSeconds" and as
         // text in "detail".
         e.userInfo.set(cloud::kRetryAfterKey, 30);
         s.modifyFinalError = e;
       },
       R"({"req":10,"ok":false,"error":"network-failure","message":"Network failure.",
           "retryAfterSeconds":30.0,"detail":"CKRetryAfter=30","malformed":1,"malformedItems":[{"list":"docs","index":0,"reason":"no-name"}],
           "failed":[{"name":"a","reason":"network-unavailable","detail":"Offline."}]})",
       true},
      {"partial-failure code of another domain is an ordinary final error",
       R"({"cmd":"push","req":11,"delete":["a"]})",
       [](S& s) {
         // Code 2 means partial failure in the cloud error domain alone. Were the domain ignored,
         // this error with no listed item would be taken for an absorbed one and the reply would
         // say ok.
         s.modifyFinalError = cloud::Error{"NSCocoaErrorDomain", 2, "Other.", {}};
       },
       R"({"req":11,"ok":false,"error":"non-cloudkit-2","message":"Other.","failed":[],
           "malformed":0,"malformedItems":[]})",
       true},
  };
}

TEST(Push, RepliesForEachWayTheBatchEnds) {
  for (const FlowRow& row : flowRows()) {
    SCOPED_TRACE(row.label);
    // A new harness for each row keeps the scripted errors and the log of batches from reaching
    // the next row.
    CoreHarness h;
    // The script has to be in place before the request is handled, since the batch may be answered
    // at once.
    row.script(h.cloud.script());
    h.core->handle(message(row.request));
    Map got = onlyReply(h);
    Map want = message(row.reply);
    // A reply literal with a typing error would show up here as an empty map, and it is reported
    // as such instead of as a wrong reply. Like any fatal check it ends the test, so later rows do
    // not run.
    ASSERT_FALSE(want.empty()) << "bad literal";
    EXPECT_EQ(got, want) << text(got);
    auto modifies = h.cloud.log().modifies;
    // The size is asserted before modifies[0] is read below.
    ASSERT_EQ(modifies.size(), row.reachesCloud ? 1u : 0u);
    if (row.reachesCloud) {
      // With all keys sent, a save does not depend on the server's copy being unchanged.
      EXPECT_EQ(modifies[0].savePolicy, cloud::SavePolicy::kAllKeys);
      // In an atomic batch one failed item would undo the others, and the row that expects one
      // saved record beside one failed record could not hold.
      EXPECT_FALSE(modifies[0].isAtomic);
    }
  }
}

TEST(Push, SendsOneBatchInRequestOrder) {
  CoreHarness h;
  // Three saves remain of four items and three deletions of four names. The note without a name is
  // reported as malformed with its index in the request, 1, whereas the empty delete name is
  // dropped silently.
  h.core->handle(message(R"({"cmd":"push","req":1,
      "notes":[{"name":"n1","fields":{"title":"T"}},{"name":"","fields":{}},{"name":"n2","fields":{}}],
      "docs":[{"name":"d1","fields":{"pinned":1}}],
      "delete":["x","","x","y"]})"));
  Map got = onlyReply(h);
  EXPECT_EQ(
      got,
      message(
          R"({"req":1,"ok":true,"saved":3,"deleted":3,"failed":[],"malformed":1,"malformedItems":[{"list":"notes","index":1,"reason":"no-name"}]})"))
      << text(got);
  auto modifies = h.cloud.log().modifies;
  ASSERT_EQ(modifies.size(), 1u);
  std::vector<std::string> saved;
  for (const auto& r : modifies[0].recordsToSave)
    saved.push_back(r.recordType() + ":" + r.recordID().recordName);
  // Notes go before docs, each list in its own order, and the refused note leaves no gap between
  // n1 and n2.
  EXPECT_EQ(saved, (std::vector<std::string>{"Note:n1", "Note:n2", "Doc:d1"}));
  EXPECT_EQ(modifies[0].recordsToSave[0].recordID().zoneID, kZone);
  // Index 2 is d1, the record after the two notes. The pointer is asserted first because the next
  // line dereferences it.
  ASSERT_NE(modifies[0].recordsToSave[2].get("pinned"), nullptr);
  // The request says 1 and the record holds true, the same treatment of 0 and 1 that a pulled
  // record's fields get.
  EXPECT_EQ(*modifies[0].recordsToSave[2].get("pinned"), cloud::FieldValue(true));
  // Empty names dropped, duplicates kept.
  ASSERT_TRUE(modifies[0].recordIDsToDelete.has_value());
  EXPECT_EQ(*modifies[0].recordIDsToDelete,
            (std::vector<cloud::RecordID>{{"x", kZone}, {"x", kZone}, {"y", kZone}}));
}

TEST(Push, PassesNoDeletionListWhenThereIsNothingToDelete) {
  CoreHarness h;
  // The list is present, but its one name is empty and gets dropped. What reaches the operation is
  // then no list at all, not an empty one.
  h.core->handle(message(R"({"cmd":"push","notes":[{"name":"n","fields":{}}],"delete":[""]})"));
  // The reply is awaited before the log is read, since the batch is certain to have been sent by
  // then.
  onlyReply(h);
  auto modifies = h.cloud.log().modifies;
  ASSERT_EQ(modifies.size(), 1u);
  EXPECT_FALSE(modifies[0].recordIDsToDelete.has_value());

  // The opposite case differs: with nothing to save, the batch carries an empty list of records. A
  // second harness keeps its log down to this one batch.
  CoreHarness onlyDeletes;
  onlyDeletes.core->handle(message(R"({"cmd":"push","delete":["a"]})"));
  onlyReply(onlyDeletes);
  auto deleting = onlyDeletes.cloud.log().modifies;
  ASSERT_EQ(deleting.size(), 1u);
  EXPECT_TRUE(deleting[0].recordsToSave.empty());
}

// Descriptions made of clusters of several code points each, so that a cut
// by code points or bytes would differ from one by user-perceived characters.
std::string clusters(size_t count) {
  // Each entry is seen as one character but consists of two, two and three code points: a letter
  // with a combining accent, a flag, and two emoji held together by a joiner.
  const char* kinds[] = {"e\xCC\x81", "🇫🇷", "👩\xE2\x80\x8D💻"};
  std::string s;
  // The kinds repeat in a fixed cycle, so clusters(300) is exactly the beginning of clusters(1000)
  // and can serve as the expected result of the cut.
  for (size_t i = 0; i < count; ++i) s += kinds[i % 3];
  return s;
}

TEST(Push, FailureDetailComesFromTheDescriptionEntryCutAt300Characters) {
  struct Row {
    const char* label;
    std::function<cloud::Error()> error;
    // nullopt means that the entry must have no "detail" key at all, not an empty or null one.
    std::optional<std::string> detail;
  };
  // The error underneath still has the message "Bare.", so a detail taken from the message instead
  // of the user info entry would be noticed.
  auto withDescription = [](Value description) {
    cloud::Error e = bareError(14);
    e.userInfo.set(cloud::kLocalizedDescriptionKey, std::move(description));
    return e;
  };
  const Row rows[] = {
      {"1,000 characters", [&] { return withDescription(clusters(1000)); }, clusters(300)},
      {"exactly 300 characters", [&] { return withDescription(clusters(300)); }, clusters(300)},
      {"short", [&] { return withDescription("Short."); }, "Short."},
      {"empty description", [&] { return withDescription(""); }, std::nullopt},
      {"description not a string", [&] { return withDescription(5); }, std::nullopt},
      {"no description entry, though the error has a message", [] { return bareError(14); },
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CoreHarness h;
    // The same error is scripted for a save and a deletion, because both kinds of failed entry
    // must treat the description alike.
    h.cloud.script().saveErrors.emplace("a", row.error());
    h.cloud.script().deleteErrors.emplace("b", row.error());
    h.core->handle(message(R"({"cmd":"push","notes":[{"name":"a","fields":{}}],"delete":["b"]})"));
    Map got = onlyReply(h);
    const Value* failed = got.find("failed");
    // Both entries must be there before the loop runs. An empty list would otherwise pass without
    // a single check.
    ASSERT_TRUE(failed && failed->isList() && failed->asList().size() == 2) << text(got);
    for (const Value& entry : failed->asList()) {
      const Value* detail = entry.asMap().find("detail");
      if (row.detail) {
        ASSERT_NE(detail, nullptr);
        // EXPECT_TRUE keeps the failure output to a short note, where EXPECT_EQ would print
        // hundreds of clusters from both sides.
        EXPECT_TRUE(detail->asString() == *row.detail) << "detail cut wrong";
      } else {
        EXPECT_EQ(detail, nullptr);
      }
    }
  }
}

TEST(Push, WithoutIdentityThePreflightAnswersBeforeAnyFileIsWritten) {
  CoreHarness h;
  // This must be set before the request is handled, because the missing identity is what turns the
  // push away.
  h.platform.bundle.insideApp = false;
  h.core->handle(message(R"({"cmd":"push","req":1,
      "notes":[{"name":"a","fields":{},"contentAsset":"private text"}]})"));
  Map got = onlyReply(h);
  // The conditional replaces a missing key with an empty Value, so a reply without "error" fails
  // the comparison instead of dereferencing null.
  EXPECT_EQ(got.find("error") ? *got.find("error") : Value(), Value("no-bundle-identity"))
      << text(got);
  EXPECT_TRUE(h.cloud.log().modifies.empty());
  // The note carries attachment text, which would need a file on its way to the service. An empty
  // directory shows that the refusal came before that text was written out.
  EXPECT_TRUE(testing::filesIn(h.tmp.path()).empty());
}

TEST(Push, ProtocolOnlyChecksTheListsNotTheItems) {
  CoreHarness h(CoreMode::kProtocolOnly);
  // Elements are checked for their kind but not for what they contain. The saves are the nameless
  // note, d and the empty doc, 3 in all, and the deletions are "" and "a", 2. Cloud mode would
  // refuse the two nameless items and drop the empty name.
  h.core->handle(message(R"({"cmd":"push","req":"p","notes":[{"fields":{}},7],
                             "docs":[{"name":"d"},{}],"delete":["","a",false]})"));
  Map got = onlyReply(h);
  EXPECT_EQ(got, message(R"({"req":"p","ok":true,"saved":3,"deleted":2,"failed":[],"malformed":2,
                             "malformedItems":[{"list":"notes","index":1,"reason":"not-an-object"},
                                               {"list":"delete","index":2,"reason":"not-a-string"}],
                             "protocolOnly":true})"))
      << text(got);
  // The counts in the reply are worked out from the request alone, so neither a batch nor a file
  // may result from it.
  EXPECT_TRUE(h.cloud.log().modifies.empty());
  EXPECT_TRUE(testing::filesIn(h.tmp.path()).empty());
}

}  // namespace
}  // namespace ck
