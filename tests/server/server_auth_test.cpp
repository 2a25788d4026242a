// The API token, the web auth token, its rotation and expiry, and the sign-in
// page, as a client meets them over HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "server/sign_in_attempts.h"
#include "server_fixture.h"
#include "support/file_contents.h"

namespace ck::server::testing {
namespace {

using namespace std::chrono_literals;

class ServerAuthTest : public ServerFixture {
 protected:
  // Signs in through the page, with "keep me signed in" ticked or not; the
  // token the callback gets.
  std::string signInThroughThePage(bool keep) {
    httplib::Client client(server_->baseURL());
    auto signedIn =
        client.Post("/signin", "code=" + queryEscaped(kSignInCode) + (keep ? "&keep=on" : ""),
                    "application/x-www-form-urlencoded");
    EXPECT_TRUE(signedIn);
    if (!signedIn) return "";
    EXPECT_EQ(signedIn->status, 303);
    std::string location = signedIn->get_header_value("Location");
    const std::string prefix = "http://127.0.0.1:9/done?ckWebAuthToken=";
    EXPECT_EQ(location.rfind(prefix, 0), 0u) << location;
    return location.rfind(prefix, 0) == 0 ? location.substr(prefix.size()) : "";
  }
};

// Each failing row spoils one of the two tokens and keeps the other valid, so the status shows
// which check refused it: 401 for the API token, 421 for the web auth token.
TEST_F(ServerAuthTest, EveryRequestNeedsTheApiTokenAndASignedInUser) {
  startServer();
  struct Case {
    const char* name;
    // nullopt leaves the parameter out of the query, while "" sends it with an empty value; the
    // table covers both for the web token.
    std::optional<std::string> apiToken;
    std::optional<std::string> webToken;
    int status;
    const char* serverErrorCode;  // "" for success
  };
  // The wrong API token differs from the right one only in the case of its last letter, and the
  // next has one extra character, so the comparison must be exact and cover the full length.
  const Case cases[] = {
      {"no API token", std::nullopt, kUserToken, 401, "AUTHENTICATION_FAILED"},
      {"wrong API token", "test-api-tokeN", kUserToken, 401, "AUTHENTICATION_FAILED"},
      {"API token with a tail", std::string(kApiToken) + "x", kUserToken, 401,
       "AUTHENTICATION_FAILED"},
      {"no web auth token", kApiToken, std::nullopt, 421, "AUTHENTICATION_REQUIRED"},
      {"unknown web auth token", kApiToken, "not-a-token", 421, "AUTHENTICATION_REQUIRED"},
      {"empty web auth token", kApiToken, "", 421, "AUTHENTICATION_REQUIRED"},
      {"both valid", kApiToken, kUserToken, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string query;
    if (c.apiToken) query += "ckAPIToken=" + queryEscaped(*c.apiToken);
    if (c.webToken) query += "&ckWebAuthToken=" + queryEscaped(*c.webToken);
    // Uses callWithQuery() because call() would add both valid tokens itself and replace token_
    // with the answered one.
    Answer a = callWithQuery("GET", databasePath("users/caller", "development", "public"), query);
    ASSERT_TRUE(a.arrived);
    EXPECT_EQ(a.status, c.status) << a.text;
    EXPECT_EQ(a.textAt("serverErrorCode"), c.serverErrorCode) << a.text;
    if (a.status == 421) {
      EXPECT_EQ(a.textAt("redirectURL"), server_->baseURL() + "/signin");
    }
    // A new token only to the signed-in user, and never the one sent.
    EXPECT_EQ(a.token.has_value(), a.status == 200);
    if (a.token) {
      EXPECT_NE(*a.token, kUserToken);
    }
    // No secret comes back in a body.
    EXPECT_EQ(a.text.find(kApiToken), std::string::npos);
    // Looks only for the start of kUserToken, so a body that wrote the slash after it in escaped
    // form would still be caught.
    EXPECT_EQ(a.text.find("test+user"), std::string::npos);
  }
}

// On a kept-alive connection, bytes of a refused body left behind would be parsed as the start of
// the next request. Alternating refused and accepted posts on one client brings that out as a
// failed second answer.
TEST_F(ServerAuthTest, ARefusedBodyIsNeitherReadNorTakenForTheNextRequest) {
  startServer();
  httplib::Client client(server_->baseURL());
  client.set_keep_alive(true);
  const std::string path = databasePath("records/modify", "development", "private");
  // Built once and sent in all three rounds, although each accepted answer hands out a new token;
  // this relies on the default rotation, under which the earlier token keeps working.
  const std::string signedIn =
      "?ckAPIToken=" + queryEscaped(kApiToken) + "&ckWebAuthToken=" + queryEscaped(kUserToken);
  // 262,144 spaces go before the JSON. Leading whitespace is valid, so the same large body is
  // refused for its token in one post and parsed normally in the next.
  std::string body(256 << 10, ' ');
  body += R"({"zoneID": {"zoneName": "Z"}, "operations": []})";
  for (int round = 0; round < 3; ++round) {
    auto refused = client.Post((path + "?ckAPIToken=wrong").c_str(), body, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto served = client.Post((path + signedIn).c_str(), body, "application/json");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200) << served->body;
  }
}

TEST_F(ServerAuthTest, TokensRotateOnEveryAnswerAndExpire) {
  ServerOptions o = options();
  // The two lifetimes differ so that the times below tell them apart: a token still accepted after
  // 59 minutes can only be living by the 60-minute one.
  o.lifetimes.standard = 30min;
  o.lifetimes.keptSignedIn = 60min;
  startServer(o);
  const std::string first = token_;
  Answer a = call("GET", "users/current", "", "development", "public");
  ASSERT_EQ(a.status, 200) << a.text;
  ASSERT_TRUE(a.token);
  // call() has already stored the answered token in token_, so this is the successor of first.
  const std::string second = token_;
  EXPECT_NE(second, first);
  EXPECT_EQ(a.textAt("userRecordName"), "_localCloudUser");

  // The previous token keeps working, as the service does today.
  token_ = first;
  EXPECT_EQ(call("GET", "users/current", "", "development", "public").status, 200);

  // Each token lives its own lifetime from when it was handed out.
  clock_.advance(59min);
  // The call just before replaced token_ again, so second has to be put back. Issued at minute 0,
  // it passes at 59 and fails at 61; fresh, issued at 59, is then only two minutes old.
  token_ = second;
  Answer stillValid = call("GET", "users/current", "", "development", "public");
  EXPECT_EQ(stillValid.status, 200) << stillValid.text;
  const std::string fresh = token_;
  clock_.advance(2min);
  token_ = second;
  Answer expired = call("GET", "users/current", "", "development", "public");
  EXPECT_EQ(expired.status, 421) << expired.text;
  EXPECT_FALSE(expired.token);
  token_ = fresh;
  EXPECT_EQ(call("GET", "users/current", "", "development", "public").status, 200);
}

TEST_F(ServerAuthTest, SingleUseTokensStopWorkingOnceTheirSuccessorIsOut) {
  ServerOptions o = options();
  o.rotation = TokenRotation::kSingleUse;
  startServer(o);
  const std::string first = token_;
  ASSERT_EQ(call("GET", "users/caller", "", "development", "public").status, 200);
  // The first call stored the successor in token_. Sending the old token again is what must fail
  // here, where the default rotation would accept it.
  token_ = first;
  EXPECT_EQ(call("GET", "users/caller", "", "development", "public").status, 421);
}

// A request the network loses on its way (no answer at all) never reached
// the service: the token it carried is not spent.
TEST_F(ServerAuthTest, ASingleUseTokenIsNotSpentByARequestTheNetworkLost) {
  ServerOptions o = options();
  o.rotation = TokenRotation::kSingleUse;
  startServer(o);
  std::ofstream(dir_.file("faults.json")) << R"({"rules": [{"op": "accountStatus", "code": 3}]})";
  const std::string carried = token_;
  Answer lost = call("GET", "users/caller", "", "development", "public");
  EXPECT_FALSE(lost.arrived);
  std::ofstream(dir_.file("faults.json")) << "{}";
  token_ = carried;
  Answer next = call("GET", "users/caller", "", "development", "public");
  EXPECT_EQ(next.status, 200) << next.text;
}

TEST_F(ServerAuthTest, SigningInThroughThePageRedirectsToTheCallbackWithAWorkingToken) {
  ServerOptions o = options();
  o.userToken.reset();
  o.signInCallback = "http://127.0.0.1:9/done?from=server";
  startServer(o);

  Answer refused = call("GET", "users/caller", "", "development", "public");
  ASSERT_EQ(refused.status, 421) << refused.text;
  std::string signIn = refused.textAt("redirectURL");
  Answer page = request("GET", signIn);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.text.find("<form"), std::string::npos);

  Answer wrong = request("POST", signIn, "code=wrong", "application/x-www-form-urlencoded");
  EXPECT_EQ(wrong.status, 401);
  // A wrong code makes the client wait before its next try.
  clock_.advance(SignInAttempts::kFirstWait);

  httplib::Client client(server_->baseURL());
  auto signedIn = client.Post("/signin", "code=" + queryEscaped(kSignInCode) + "&keep=on",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 303);
  std::string location = signedIn->get_header_value("Location");
  const std::string prefix = "http://127.0.0.1:9/done?from=server&ckWebAuthToken=";
  ASSERT_EQ(location.rfind(prefix, 0), 0u) << location;
  // The token stands in the query as minted: nothing to decode.
  token_ = location.substr(prefix.size());
  Answer caller = call("GET", "users/caller", "", "development", "public");
  EXPECT_EQ(caller.status, 200) << caller.text;
}

TEST_F(ServerAuthTest, TokensOutliveARestartOnTheSameStoreUntilTheyExpire) {
  ServerOptions o = options();
  o.userToken.reset();
  o.signInCallback = "http://127.0.0.1:9/done";
  startServer(o);
  const std::string standard = signInThroughThePage(false);
  const std::string kept = signInThroughThePage(true);
  // A token handed out with an answer, as a client holds it after a call.
  token_ = kept;
  ASSERT_EQ(call("GET", "users/caller", "", "development", "public").status, 200);
  const std::string rotated = token_;
  ASSERT_NE(rotated, kept);

  auto worksAfterRestart = [&](const std::string& token) {
    stopServer();
    startServer(o);
    token_ = token;
    return call("GET", "users/caller", "", "development", "public").status;
  };
  EXPECT_EQ(worksAfterRestart(standard), 200);
  EXPECT_EQ(worksAfterRestart(rotated), 200);
  EXPECT_EQ(worksAfterRestart(kept), 200);
  // Past the standard lifetime, only the kept ones still work.
  clock_.advance(31min);
  EXPECT_EQ(worksAfterRestart(standard), 421);
  EXPECT_EQ(worksAfterRestart(rotated), 200);
  EXPECT_EQ(worksAfterRestart("never-handed-out"), 421);

  // What is kept is private and holds no token, in any form a client sends.
  stopServer();
  for (const char* suffix : {"", "-wal"}) {
    const std::string file = store_ + "/web-auth-sessions.sqlite3" + suffix;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      EXPECT_NE(*suffix, '\0') << file << " is missing";
      continue;
    }
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    const std::string bytes = ck::testing::contentsOf(file);
    for (const std::string& token : {standard, kept, rotated}) {
      EXPECT_EQ(bytes.find(token), std::string::npos) << file;
      EXPECT_EQ(bytes.find(queryEscaped(token)), std::string::npos) << file;
    }
  }
}

}  // namespace
}  // namespace ck::server::testing
