// The fetch and the modify against answers a real server should never give:
// each ends with a documented error through the usual callbacks, never a
// crash or a request repeated for ever. And the fetch against shapes the
// service does give that this side cannot wholly read: no record is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "cloud/web/fetch_zone_changes.h"
#include "cloud/web/web_modify.h"
#include "cloud/web/web_settings.h"
#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// Answers every call with the same 200 and body.
class ScriptedClient final : public HttpClient {
 public:
  explicit ScriptedClient(std::string body) : body_(std::move(body)) {}

  HttpAnswer send(HttpMethod, const std::string&, const std::string&,
                  const std::vector<std::string>&) override {
    ++calls;
    return HttpAnswer{std::nullopt, 200, {}, body_};
  }
  HttpAnswer upload(const std::string&, const std::string&) override { return {}; }
  // Every download fails, as when the service goes away meanwhile.
  HttpAnswer download(const std::string&, const std::string&) override {
    // Status 0 together with an error is how a call that got no answer looks, in contrast to a
    // refusal by the service.
    return HttpAnswer{makeCloudError(kNetworkUnavailable, "Offline."), 0, {}, ""};
  }

  // Atomic because the fetch may ask for the next page from another thread while the first answer
  // is still being read.
  std::atomic<int> calls{0};

 private:
  // Never changes after construction, so concurrent calls can copy it without a lock.
  const std::string body_;
};

// Nothing has to listen here: the scripted client answers in place of the network.
WebServiceAddress address() { return {"http://127.0.0.1:9", "iCloud.test", "development", "k"}; }

// `recordErrors` and `failedNames` grow together, so the same index means the same record. An
// empty `zone` means its callback never ran, while an empty `final` can also mean that it ran and
// reported no error.
struct FetchOutcome {
  std::vector<int64_t> recordErrors;
  std::vector<std::string> failedNames;
  std::vector<Record> records;
  std::optional<Result<ZoneFetchSuccess>> zone;
  std::optional<Error> final;
};

// Runs one whole fetch and gathers what the callbacks deliver. They hold references to locals of
// this function, so everything must have been delivered by the time runWebFetch returns.
FetchOutcome fetchWith(HttpClient& client, std::optional<ServerChangeToken> token) {
  MemoryTokenKeeper keeper;
  WebSession session(address(), keeper, client);
  FetchOutcome outcome;
  FetchZoneChangesOperation op;
  op.zoneID = ZoneID{"Notes"};
  op.previousServerChangeToken = std::move(token);
  // A record's error arrives through the same callback as a record, so the alternative held by the
  // result decides where it is filed.
  op.recordWasChanged = [&](const RecordID& id, Result<Record> result) {
    if (Error* error = std::get_if<Error>(&result)) {
      outcome.recordErrors.push_back(error->code);
      outcome.failedNames.push_back(id.recordName);
    } else {
      outcome.records.push_back(std::get<Record>(std::move(result)));
    }
  };
  op.recordZoneFetchResult = [&](const ZoneID&, Result<ZoneFetchSuccess> result) {
    outcome.zone = std::move(result);
  };
  op.fetchRecordZoneChangesResult = [&](std::optional<Error> error) { outcome.final = error; };
  TransferPool transfers(kDefaultTransfers, systemThreadStarter());
  runWebFetch(session, "/nonexistent", systemThreadStarter(), transfers, op);
  return outcome;
}

TEST(MalformedAnswersTest, AFetchEndsWithAnErrorForEachBrokenAnswer) {
  struct Case {
    const char* name;
    const char* body;
    std::optional<int64_t> zoneError;  // nothing: the zone succeeds
    std::vector<int64_t> recordErrors;
  };
  // Damage to the page as a whole fails the zone, while damage inside one named record fails that
  // record and lets the zone succeed. In the "more promised" case the request made with "t" is
  // answered with "t" again, so going on would never end. A moreComing of null counts as false.
  const Case cases[] = {
      {"not JSON", "<html>", kInternalError, {}},
      {"no zones", "{}", kInternalError, {}},
      {"no zone entry", R"({"zones": []})", kInternalError, {}},
      {"no syncToken", R"({"zones": [{"records": []}]})", kInternalError, {}},
      {"records not a list",
       R"({"zones": [{"records": 3, "syncToken": "t"}]})",
       kInternalError,
       {}},
      {"an entry without a name",
       R"({"zones": [{"records": [{"recordType": "Note"}], "syncToken": "t"}]})",
       kInternalError,
       {}},
      {"more promised but never coming",
       R"({"zones": [{"records": [], "syncToken": "t", "moreComing": true}]})",
       kInternalError,
       {}},
      {"a record without its type",
       R"({"zones": [{"records": [{"recordName": "a"}], "syncToken": "t", "moreComing": null}]})",
       std::nullopt,
       {kInternalError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client(c.body);
    FetchOutcome outcome = fetchWith(client, std::nullopt);
    ASSERT_TRUE(outcome.zone);
    if (c.zoneError) {
      ASSERT_TRUE(std::holds_alternative<Error>(*outcome.zone));
      EXPECT_EQ(std::get<Error>(*outcome.zone).code, *c.zoneError);
    } else {
      EXPECT_TRUE(std::holds_alternative<ZoneFetchSuccess>(*outcome.zone));
    }
    EXPECT_EQ(outcome.recordErrors, c.recordErrors);
    ASSERT_TRUE(outcome.final);
    // Even a single bad record in a zone that succeeded makes the overall result a partial
    // failure.
    EXPECT_EQ(outcome.final->code, kPartialFailure);
    // One request, and at most one more for the promised page: this bound is what catches an
    // endless loop.
    EXPECT_LE(client.calls.load(), 2);
  }
}

// With a sync token sent, a zone error that is neither passing nor about
// signing in says the token is unusable; without one it is the error itself.
TEST(MalformedAnswersTest, AZoneErrorAfterATokenIsAnExpiredTokenUnlessPassingOrAboutSignIn) {
  struct Case {
    const char* body;  // the zone entry's error keys
    int64_t withToken;
    int64_t without;
  };
  // The first five codes mean different things without a token but all become an expired token
  // with one. A retryAfter marks INTERNAL_ERROR as passing, so it then gives kServiceUnavailable
  // both ways. Reporting a passing or sign-in error as an expired token would make the caller give
  // up a token that still works.
  const Case cases[] = {
      {R"("serverErrorCode": "BAD_REQUEST")", kChangeTokenExpired, kInvalidArguments},
      {R"("serverErrorCode": "INTERNAL_ERROR")", kChangeTokenExpired, kInternalError},
      {R"("serverErrorCode": "NOT_FOUND")", kChangeTokenExpired, kUnknownItem},
      {R"("serverErrorCode": "CONFLICT")", kChangeTokenExpired, kServerRecordChanged},
      {R"("serverErrorCode": "SOMETHING_NEW")", kChangeTokenExpired, kInternalError},
      {R"("serverErrorCode": "INTERNAL_ERROR", "retryAfter": 5)", kServiceUnavailable,
       kServiceUnavailable},
      {R"("serverErrorCode": "THROTTLED")", kRequestRateLimited, kRequestRateLimited},
      {R"("serverErrorCode": "TRY_AGAIN_LATER")", kServiceUnavailable, kServiceUnavailable},
      {R"("serverErrorCode": "AUTHENTICATION_REQUIRED")", kNotAuthenticated, kNotAuthenticated},
      {R"("serverErrorCode": "AUTHENTICATION_FAILED")", kNotAuthenticated, kNotAuthenticated},
      {R"("serverErrorCode": "ACCESS_DENIED")", kPermissionFailure, kPermissionFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The error sits in the zone's entry under a 200 status, so it must be found in the body.
    ScriptedClient client(std::string(R"({"zones": [{"zoneID": {"zoneName": "Notes"}, )") + c.body +
                          R"(, "reason": "no"}]})");
    // The scripted answer ignores the request, so the token is the only difference between the two
    // fetches.
    FetchOutcome withToken = fetchWith(client, ServerChangeToken{"old"});
    ASSERT_TRUE(withToken.zone && std::holds_alternative<Error>(*withToken.zone));
    EXPECT_EQ(std::get<Error>(*withToken.zone).code, c.withToken);
    FetchOutcome without = fetchWith(client, std::nullopt);
    ASSERT_TRUE(without.zone && std::holds_alternative<Error>(*without.zone));
    EXPECT_EQ(std::get<Error>(*without.zone).code, c.without);
  }
}

// Turns a missing field into an empty optional, so one comparison covers both "left out" and "read
// as this value".
std::optional<FieldValue> fieldIn(const Record& record, const std::string& key) {
  const FieldValue* value = record.get(key);
  return value ? std::optional(*value) : std::nullopt;
}

// One record of a page whose field `x` is `field`, beside a readable one.
std::string pageWithField(const std::string& field) {
  // The unknown "extra" key beside the fields must be ignored, and the readable title shows that
  // the rest of the record survives a bad x.
  return R"({"zones": [{"records": [{"recordName": "a", "recordType": "Note", "extra": {"k": 1},
      "fields": {"title": {"value": "kept", "type": "STRING"}, "x": )" +
         field + R"(}}], "syncToken": "t"}]})";
}

TEST(MalformedAnswersTest, AFieldThisSideCannotReadIsLeftOutAndTheRecordDelivered) {
  struct Case {
    const char* name;
    const char* field;
    std::optional<FieldValue> read;  // nothing: left out
  };
  // A field that cannot be read costs only itself. INT64 sent as text is accepted when the whole
  // text is a number: "-42" gives -42, but "4x" is left out rather than read as 4.
  const Case cases[] = {
      {"encrypted bytes", R"({"value": "AAEC", "type": "ENCRYPTED_BYTES"})", std::nullopt},
      {"null string", R"({"value": null, "type": "STRING"})", std::nullopt},
      {"null reference", R"({"value": null, "type": "REFERENCE"})", std::nullopt},
      {"list of assets", R"({"value": [{"fileChecksum": "c"}], "type": "ASSETID_LIST"})",
       std::nullopt},
      {"unknown type", R"({"value": 1, "type": "NOPE"})", std::nullopt},
      {"asset without value", R"({"type": "ASSETID"})", std::nullopt},
      {"int64 as text", R"({"value": "-42", "type": "INT64"})", FieldValue(int64_t{-42})},
      {"int64 as broken text", R"({"value": "4x", "type": "INT64"})", std::nullopt},
      {"extra keys", R"({"value": 7, "type": "INT64", "isEncrypted": false})",
       FieldValue(int64_t{7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client(pageWithField(c.field));
    FetchOutcome outcome = fetchWith(client, std::nullopt);
    EXPECT_TRUE(outcome.recordErrors.empty());
    ASSERT_EQ(outcome.records.size(), 1u);
    const Record& record = outcome.records[0];
    EXPECT_EQ(fieldIn(record, "title"), std::optional(FieldValue(std::string("kept"))));
    EXPECT_EQ(fieldIn(record, "x"), c.read);
    // A left-out field is not a failure, so the fetch must end without any error, not with a
    // partial one.
    EXPECT_FALSE(outcome.final);
  }
}

// A download that fails leaves the asset without a local copy, which the
// pull reports as an unreadable attachment, holding its token.
TEST(MalformedAnswersTest, AFailedDownloadDeliversTheAssetWithoutALocalCopy) {
  ScriptedClient client(pageWithField(
      R"({"value": {"fileChecksum": "c", "size": 3, "downloadURL": "https://h/d/${f}"},
          "type": "ASSETID"})"));
  FetchOutcome outcome = fetchWith(client, std::nullopt);
  EXPECT_TRUE(outcome.recordErrors.empty());
  ASSERT_EQ(outcome.records.size(), 1u);
  // The field is present but empty, unlike an asset that came without a value, which is left out.
  // That difference lets a caller see that an attachment exists and could not be had.
  EXPECT_EQ(fieldIn(outcome.records[0], "x"), std::optional(FieldValue(AssetDownload{})));
}

TEST(MalformedAnswersTest, AnErrorItemWithoutARecordNameFailsOneNamelessRecord) {
  // The broken item comes first, so the test also shows that the readable record after it is still
  // delivered.
  ScriptedClient client(R"({"zones": [{"records": [
      {"serverErrorCode": "INTERNAL_ERROR", "reason": "broken"},
      {"recordName": "b", "recordType": "Note", "fields": {}}], "syncToken": "t"}]})");
  FetchOutcome outcome = fetchWith(client, std::nullopt);
  EXPECT_EQ(outcome.recordErrors, std::vector<int64_t>{kInternalError});
  // The callback still needs an ID, so the nameless item is reported under an empty record name.
  EXPECT_EQ(outcome.failedNames, std::vector<std::string>{""});
  ASSERT_EQ(outcome.records.size(), 1u);
  EXPECT_EQ(outcome.records[0].recordID().recordName, "b");
  ASSERT_TRUE(outcome.zone);
  EXPECT_TRUE(std::holds_alternative<ZoneFetchSuccess>(*outcome.zone));
}

TEST(MalformedAnswersTest, AModifyEndsWithAnErrorForEachBrokenAnswer) {
  struct Case {
    const char* name;
    const char* body;
    std::optional<int64_t> wholeError;
    std::optional<int64_t> itemError;
  };
  // An answer with no result for the record fails the whole call and names no item. An answer with
  // a result that is wrong in itself fails just that item. A result for "b" when "a" was saved
  // must not count as a success for "a".
  const Case cases[] = {
      {"no records", "{}", kInternalError, std::nullopt},
      {"too few results", R"({"records": []})", kInternalError, std::nullopt},
      {"a result that is no dictionary", R"({"records": [5]})", std::nullopt, kInternalError},
      {"a record without its type", R"({"records": [{"recordName": "a"}]})", std::nullopt,
       kInternalError},
      {"a result for another record", R"({"records": [{"recordName": "b", "recordType": "Note"}]})",
       std::nullopt, kInternalError},
      {"an item error",
       R"({"records": [{"recordName": "a", "serverErrorCode": "QUOTA_EXCEEDED"}]})", std::nullopt,
       kQuotaExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client(c.body);
    MemoryTokenKeeper keeper;
    WebSession session(address(), keeper, client);
    ModifyRecordsOperation op;
    Record record("Note", RecordID{"a", ZoneID{"Notes"}});
    record.set("title", std::string("t"));
    op.recordsToSave.push_back(record);
    std::vector<int64_t> itemErrors;
    std::optional<Error> final;
    // Counted, since a second call would overwrite `final` unnoticed, and callers rely on the
    // operation ending exactly once.
    int finals = 0;
    // Successes are dropped here; a save wrongly reported as successful shows up as a missing item
    // error below.
    op.perRecordSave = [&](const RecordID&, Result<Record> result) {
      if (Error* error = std::get_if<Error>(&result)) itemErrors.push_back(error->code);
    };
    op.modifyRecordsResult = [&](std::optional<Error> error) {
      ++finals;
      final = error;
    };
    FieldTypes types(RecordSchema{}, "");
    TransferPool transfers(kDefaultTransfers, systemThreadStarter());
    runWebModify(session, systemThreadStarter(), transfers, types, op);
    EXPECT_EQ(finals, 1);
    ASSERT_TRUE(final);
    // With no error for the whole call, a failed item still has to surface in the final result, as
    // kPartialFailure.
    EXPECT_EQ(final->code, c.wholeError ? *c.wholeError : kPartialFailure);
    // Compares the complete list, so an item error beside a whole error, or one reported twice,
    // fails the test too.
    EXPECT_EQ(itemErrors,
              c.itemError ? std::vector<int64_t>{*c.itemError} : std::vector<int64_t>{});
  }
}

}  // namespace
}  // namespace ck::cloud::web::testing
