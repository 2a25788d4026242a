// The fetch and the modify against answers a real server should never give:
// each ends with a documented error through the usual callbacks, never a
// crash or a request repeated for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "cloud/web/fetch_zone_changes.h"
#include "cloud/web/web_modify.h"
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
  HttpAnswer download(const std::string&, const std::string&) override { return {}; }

  std::atomic<int> calls{0};

 private:
  const std::string body_;
};

WebServiceAddress address() { return {"http://127.0.0.1:9", "iCloud.test", "development", "k"}; }

struct FetchOutcome {
  std::vector<int64_t> recordErrors;
  std::optional<Result<ZoneFetchSuccess>> zone;
  std::optional<Error> final;
};

FetchOutcome fetchWith(HttpClient& client, std::optional<ServerChangeToken> token) {
  MemoryTokenKeeper keeper;
  WebSession session(address(), keeper, client);
  FetchOutcome outcome;
  FetchZoneChangesOperation op;
  op.zoneID = ZoneID{"Notes"};
  op.previousServerChangeToken = std::move(token);
  op.recordWasChanged = [&](const RecordID&, Result<Record> result) {
    if (Error* error = std::get_if<Error>(&result)) outcome.recordErrors.push_back(error->code);
  };
  op.recordZoneFetchResult = [&](const ZoneID&, Result<ZoneFetchSuccess> result) {
    outcome.zone = std::move(result);
  };
  op.fetchRecordZoneChangesResult = [&](std::optional<Error> error) { outcome.final = error; };
  runWebFetch(session, "/nonexistent", systemThreadStarter(), op);
  return outcome;
}

TEST(MalformedAnswersTest, AFetchEndsWithAnErrorForEachBrokenAnswer) {
  struct Case {
    const char* name;
    const char* body;
    std::optional<int64_t> zoneError;  // nothing: the zone succeeds
    std::vector<int64_t> recordErrors;
  };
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
      {"a field of an unknown type",
       R"({"zones": [{"records": [{"recordName": "a", "recordType": "Note",
           "fields": {"x": {"value": 1, "type": "NOPE"}}}], "syncToken": "t"}]})",
       std::nullopt,
       {kInternalError}},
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
    EXPECT_EQ(outcome.final->code, kPartialFailure);
    EXPECT_LE(client.calls.load(), 2);
  }
}

TEST(MalformedAnswersTest, AZoneLevelBadRequestIsAnExpiredTokenOnlyWhenATokenWasSent) {
  ScriptedClient client(
      R"({"zones": [{"zoneID": {"zoneName": "Notes"}, "serverErrorCode": "BAD_REQUEST",
          "reason": "unusable"}]})");
  FetchOutcome withToken = fetchWith(client, ServerChangeToken{"old"});
  ASSERT_TRUE(withToken.zone && std::holds_alternative<Error>(*withToken.zone));
  EXPECT_EQ(std::get<Error>(*withToken.zone).code, kChangeTokenExpired);
  FetchOutcome without = fetchWith(client, std::nullopt);
  ASSERT_TRUE(without.zone && std::holds_alternative<Error>(*without.zone));
  EXPECT_EQ(std::get<Error>(*without.zone).code, kInvalidArguments);
}

TEST(MalformedAnswersTest, AModifyEndsWithAnErrorForEachBrokenAnswer) {
  struct Case {
    const char* name;
    const char* body;
    std::optional<int64_t> wholeError;
    std::optional<int64_t> itemError;
  };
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
    int finals = 0;
    op.perRecordSave = [&](const RecordID&, Result<Record> result) {
      if (Error* error = std::get_if<Error>(&result)) itemErrors.push_back(error->code);
    };
    op.modifyRecordsResult = [&](std::optional<Error> error) {
      ++finals;
      final = error;
    };
    FieldTypes types(RecordSchema{}, "");
    runWebModify(session, systemThreadStarter(), types, op);
    EXPECT_EQ(finals, 1);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->code, c.wholeError ? *c.wholeError : kPartialFailure);
    EXPECT_EQ(itemErrors,
              c.itemError ? std::vector<int64_t>{*c.itemError} : std::vector<int64_t>{});
  }
}

}  // namespace
}  // namespace ck::cloud::web::testing
