// The database routes over HTTP: what each path and method answers, the
// errors of malformed requests, and the fault plan mapped to server errors.
#include <gtest/gtest.h>

#include <fstream>

#include "cloud/web/server_errors.h"
#include "server_fixture.h"
#include "support/raw_connection.h"

namespace ck::server::testing {
namespace {

using ck::testing::RawConnection;
using ck::testing::requestHead;

// Sends real HTTP requests to a server under test and compares status, error code and body with
// tables of cases. Each test calls startServer() first; the tests that plan faults then rewrite
// faults.json while the server runs, so a new plan applies to the next request without a restart.
// Most requests go through the fixture's call(), which takes method, operation, body, environment
// and database. The network failure test writes to a RawConnection instead, because it has to see
// the exact bytes of an answer that is cut short.
class ServerRoutesTest : public ServerFixture {
 protected:
  // The temporary stream truncates the file and closes it at the end of the statement, so the
  // whole plan is on disk before the caller sends its next request. Each call replaces the plan
  // before it.
  void writeFaults(const std::string& json) { std::ofstream(dir_.file("faults.json")) << json; }
};

TEST_F(ServerRoutesTest, RequestsOutsideTheRoutesGetTheDocumentedErrors) {
  startServer();
  struct Case {
    const char* name;
    const char* method;
    const char* op;
    const char* body;
    const char* environment;
    const char* database;
    int status;
    const char* serverErrorCode;
  };
  // A known operation asked with the other method is 404, the same as an unknown one. A bad
  // environment, database or body on a known route is 400. zones/list is refused on the public
  // database, although that is a valid database name for other routes.
  const Case cases[] = {
      {"unknown operation", "POST", "records/explode", "{}", "development", "private", 404,
       "NOT_FOUND"},
      {"GET route asked with POST", "POST", "users/caller", "{}", "development", "public", 404,
       "NOT_FOUND"},
      {"POST route asked with GET", "GET", "records/modify", "", "development", "private", 404,
       "NOT_FOUND"},
      {"unknown environment", "GET", "zones/list", "", "staging", "private", 400, "BAD_REQUEST"},
      {"unknown database", "GET", "zones/list", "", "development", "secret", 400, "BAD_REQUEST"},
      {"public database", "GET", "zones/list", "", "development", "public", 400, "BAD_REQUEST"},
      {"body not JSON", "POST", "zones/lookup", "zones please", "development", "private", 400,
       "BAD_REQUEST"},
      {"body a JSON array", "POST", "zones/lookup", "[1]", "development", "private", 400,
       "BAD_REQUEST"},
      {"body empty", "POST", "records/modify", "", "development", "private", 400, "BAD_REQUEST"},
      {"body with trailing text", "POST", "zones/lookup", "{} {}", "development", "private", 400,
       "BAD_REQUEST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = call(c.method, c.op, c.body, c.environment, c.database);
    // Without an answer the checks below would mean nothing, so this ends the test and the
    // remaining rows do not run.
    ASSERT_TRUE(a.arrived);
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_EQ(a.textAt("serverErrorCode"), c.serverErrorCode) << a.text;
    EXPECT_FALSE(a.textAt("uuid").empty()) << a.text;
    EXPECT_FALSE(a.textAt("reason").empty()) << a.text;
  }
  // call() always supplies an operation, environment and database, so a path without them has to
  // go through request().
  Answer outside = request("GET", "/database/2/nothing");
  EXPECT_EQ(outside.status, 404);
  EXPECT_EQ(outside.textAt("serverErrorCode"), "NOT_FOUND") << outside.text;
}

TEST_F(ServerRoutesTest, APlannedErrorIsAnsweredAsTheServerErrorTheClientMapsBack) {
  startServer();
  // Walking the table itself brings a newly added kind under this test without an edit here.
  for (const auto& kind : cloud::web::serverErrorTable()) {
    // A code with no exact server error cannot come back as the same code, which the last check of
    // the loop demands.
    if (!cloud::web::hasExactServerError(kind.cloudCode)) continue;
    SCOPED_TRACE(std::string(kind.serverErrorCode));
    // INTERNAL_ERROR with a retry hint means "unavailable" to a client: no hint there.
    const bool hinted = kind.cloudCode != cloud::kInternalError;
    // For code 7 the file reads {"rules": [{"op": "modify", "code": 7, "message": "planned",
    // "retryAfter": 3}]}.
    writeFaults(R"({"rules": [{"op": "modify", "code": )" + std::to_string(kind.cloudCode) +
                R"(, "message": "planned")" + (hinted ? R"(, "retryAfter": 3)" : "") + "}]}");
    Answer a = call("POST", "records/modify", R"({"zoneID": {"zoneName": "Z"}, "operations": []})");
    const cloud::web::ServerErrorKind expected = cloud::web::serverErrorFor(kind.cloudCode);
    EXPECT_EQ(a.status, expected.httpStatus) << a.text;
    EXPECT_EQ(a.textAt("serverErrorCode"), expected.serverErrorCode) << a.text;
    EXPECT_EQ(a.textAt("reason"), "planned");
    ASSERT_TRUE(a.body) << a.text;
    // Checks absence as well as presence of the hint. It must be an ASSERT, since the next check
    // dereferences what find() returned.
    ASSERT_EQ(a.body->find("retryAfter") != nullptr, hinted) << a.text;
    if (hinted) {
      EXPECT_EQ(a.body->find("retryAfter")->numberAsDouble(), 3.0);
    }
    // The way back: the client's own reader takes the body and status, and the code it arrives at
    // must be the one planned.
    std::optional<cloud::web::ServerError> read = cloud::web::readErrorBody(*a.body, a.status);
    ASSERT_TRUE(read);
    EXPECT_EQ(cloud::web::cloudErrorOf(*read).code, kind.cloudCode);
  }
}

TEST_F(ServerRoutesTest, PlanRulesAnswerOnlyTheRoutesOfTheirOperation) {
  startServer();
  struct Case {
    const char* name;
    // Members of the plan object without its outer braces, so that a row can set either
    // accountStatus or rules.
    const char* rule;
    const char* method;
    const char* op;
    const char* body;
    int status;
    // Empty where the answer is expected to carry no code: a success or a bare HTTP status.
    const char* serverErrorCode;
  };
  // A rule's operation can cover routes of another name: saveZone reaches zones/lookup,
  // fetchChanges reaches changes/zone and modify reaches assets/upload. For zones/modify the
  // operationType in the body decides: the same deleteZone rule fails a delete with 403 and lets a
  // create through with 200.
  const Case cases[] = {
      {"no account", R"("accountStatus": 3)", "GET", "users/caller", "", 421,
       "AUTHENTICATION_REQUIRED"},
      {"account restricted", R"("accountStatus": 2)", "GET", "users/current", "", 403,
       "ACCESS_DENIED"},
      {"zone save fails the lookup", R"("rules": [{"op": "saveZone", "code": 6}])", "POST",
       "zones/lookup", R"({"zones": [{"zoneName": "Z"}]})", 503, "TRY_AGAIN_LATER"},
      {"zone delete", R"("rules": [{"op": "deleteZone", "code": 10}])", "POST", "zones/modify",
       R"({"operations": [{"operationType": "delete", "zone": {"zoneID": {"zoneName": "Z"}}}]})",
       403, "ACCESS_DENIED"},
      {"zone delete rule spares a create", R"("rules": [{"op": "deleteZone", "code": 10}])", "POST",
       "zones/modify",
       R"({"operations": [{"operationType": "create", "zone": {"zoneID": {"zoneName": "Z"}}}]})",
       200, ""},
      {"fetch fails changes", R"("rules": [{"op": "fetchChanges", "code": 7}])", "POST",
       "changes/zone", R"({"zones": [{"zoneID": {"zoneName": "Z"}}]})", 429, "THROTTLED"},
      {"modify fails asset uploads", R"("rules": [{"op": "modify", "code": 25}])", "POST",
       "assets/upload",
       R"({"zoneID": {"zoneName": "Z"}, "tokens": [{"recordName": "a", "fieldName": "f"}]})", 413,
       "QUOTA_EXCEEDED"},
      {"bare status", R"("rules": [{"op": "fetchChanges", "httpStatus": 502}])", "POST",
       "changes/zone", R"({"zones": [{"zoneID": {"zoneName": "Z"}}]})", 502, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row becomes {"accountStatus": 3}.
    writeFaults(std::string("{") + c.rule + "}");
    // rfind with position 0 can match only at the start, so it is a prefix test: users/caller goes
    // to the public database, zones/lookup to the private one.
    Answer a = call(c.method, c.op, c.body, "development",
                    std::string(c.op).rfind("users/", 0) == 0 ? "public" : "private");
    ASSERT_TRUE(a.arrived);
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_EQ(a.textAt("serverErrorCode"), c.serverErrorCode) << a.text;
  }
}

// What a network may do to an exchange, as the client's socket meets it:
// no answer at all, or one cut off part way. Each on a connection that has
// carried an answer before, as a client's kept-alive one has.
TEST_F(ServerRoutesTest, PlannedNetworkFailuresReachTheSocketAsANetworkLeavesThem) {
  startServer();
  struct Case {
    const char* name;
    const char* rule;
    // Whether part of an answer arrives before the connection closes.
    bool anyBytes;
  };
  const Case cases[] = {
      {"no network (3): closed before any answer", R"({"op": "modify", "code": 3})", false},
      {"network failure (4): cut off part way", R"({"op": "modify", "code": 4})", true},
      {"drop: cut off part way", R"({"op": "modify", "drop": true})", true},
  };
  const int port = std::stoi(server_->baseURL().substr(server_->baseURL().rfind(':') + 1));
  // One body serves both requests: it fits records/modify, while zones/lookup refuses it with 400
  // for want of zones.
  const std::string body = R"({"zoneID": {"zoneName": "Z"}, "operations": []})";
  // Builds the whole request by hand. Content-Length must equal the body's size, or the server
  // would misjudge where this request ends on a connection that carries two.
  auto post = [&](const std::string& op) {
    return requestHead("POST " + databasePath(op, "development", "private") +
                           "?ckAPIToken=" + queryEscaped(kApiToken) +
                           "&ckWebAuthToken=" + queryEscaped(kUserToken) + " HTTP/1.1",
                       "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n") +
           body;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the rule of the row before, so the first exchange gets a complete answer.
    writeFaults("{}");
    // Each row needs a connection of its own, because the planned failure closes it.
    RawConnection connection(port);
    ASSERT_TRUE(connection.send(post("zones/lookup")));
    auto first = connection.readAnswer(std::chrono::seconds(10));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 400) << first->body;  // zones/lookup wants zones

    writeFaults(std::string(R"({"rules": [)") + c.rule + "]}");
    ASSERT_TRUE(connection.send(post("records/modify")));
    // No value means the connection was still open after ten seconds; an empty string means it
    // closed without sending a byte.
    std::optional<std::string> rest = connection.untilClosed(std::chrono::seconds(10));
    ASSERT_TRUE(rest) << "the connection stayed open";
    if (!c.anyBytes) {
      EXPECT_EQ(*rest, "");
    } else {
      // The cut must fall inside the body: the head is complete and promises 2048 bytes, but fewer
      // follow. The 4 is the length of the blank line's "\r\n\r\n": with headEnd at 100 and 1128
      // bytes in all, 1024 are body.
      size_t headEnd = rest->find("\r\n\r\n");
      ASSERT_NE(headEnd, std::string::npos) << *rest;
      EXPECT_EQ(rest->rfind("HTTP/1.1 200", 0), 0u) << *rest;
      EXPECT_NE(rest->find("Content-Length: 2048\r\n"), std::string::npos) << *rest;
      EXPECT_GT(rest->size() - headEnd - 4, 0u);
      EXPECT_LT(rest->size() - headEnd - 4, 2048u);
    }
  }
  // The server goes on serving.
  writeFaults("{}");
  // The failures ended single connections only, so a new request is answered as usual.
  EXPECT_EQ(call("GET", "users/caller", "", "development", "public").status, 200);
}

}  // namespace
}  // namespace ck::server::testing
