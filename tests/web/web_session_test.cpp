// A web session's calls against local-cloud-server: the tokens it sends, the
// token it keeps after every answer, and the errors whole requests end in.
#include "cloud/web/web_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// SetUp seeds the keeper and starts no server. Each test starts the kind it needs before its first
// session(), because the session is built once from the server's address at that moment. From then
// on the keeper is where tests look: `given` tells how many answers handed out a token, `token`
// which one is kept.
class WebSessionTest : public WebSessionFixture {
 protected:
  void SetUp() override { keeper_.token = kUserToken; }

  // Starts a server whose tokens are good for one call only, so that a call
  // succeeds only with the token the previous answer handed out.
  void startSingleUseServer() {
    ck::server::ServerOptions o = options();
    o.rotation = ck::server::TokenRotation::kSingleUse;
    startServer(o);
  }

  // This is a call like any other: it spends a token and adds one to keeper_.given, which the
  // counts in the tests include. On an error the test is marked failed and an empty map comes
  // back.
  Map createZone(const std::string& name) {
    Map zone{{"zoneID", Map{{"zoneName", name}}}};
    Map op{{"operationType", "create"}, {"zone", zone}};
    return objectOf(
        session().call(HttpMethod::kPost, "zones/modify", Map{{"operations", List{Value(op)}}}));
  }
};

TEST_F(WebSessionTest, EveryAnswerHandsOutTheTokenTheNextCallSends) {
  startSingleUseServer();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Map user = objectOf(session().call(HttpMethod::kGet, "users/current"));
    EXPECT_TRUE(user.contains("userRecordName"));
    // One answer, one token: after round 0 the keeper has been given 1, after round 2 it has 3.
    // The ASSERT also protects the back() and index below.
    ASSERT_EQ(keeper_.given.size(), static_cast<size_t>(round) + 1);
    EXPECT_EQ(keeper_.token, keeper_.given.back());
    // The token must differ from the one just sent. In round 2 that compares given[2] with
    // given[1]; round 0 has no earlier entry and compares with the seed.
    EXPECT_NE(keeper_.given.back(),
              round == 0 ? std::string(kUserToken) : keeper_.given[round - 1]);
  }
  // A POST to the private database rotates it as well.
  Map zones = createZone("Notes");
  ASSERT_TRUE(zones.contains("zones"));
  EXPECT_EQ(keeper_.given.size(), 4u);
  // Passes only if the token from the POST's answer is the one sent now, as all earlier ones are
  // used up.
  objectOf(session().call(HttpMethod::kGet, "users/current"));
}

TEST_F(WebSessionTest, ATokenTheKeeperCouldNotKeepIsStillSentNext) {
  startSingleUseServer();
  // replace() still records the token but returns false and leaves the old one in place. From
  // round 1 on, the keeper offers a token already spent, so the calls succeed only if the session
  // remembers the newer one itself.
  keeper_.refuseToKeep = true;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    objectOf(session().call(HttpMethod::kGet, "users/current"));
  }
  EXPECT_EQ(keeper_.given.size(), 3u);
  EXPECT_EQ(keeper_.token, kUserToken);  // never replaced

  // Once the keeper keeps again, its token is the one sent.
  keeper_.refuseToKeep = false;
  // Two calls are needed. The first still sends the token the session remembered, and its answer
  // gives the keeper a fresh one; the second shows that this one is sent.
  objectOf(session().call(HttpMethod::kGet, "users/current"));
  objectOf(session().call(HttpMethod::kGet, "users/current"));
  EXPECT_EQ(keeper_.token, keeper_.given.back());
}

TEST_F(WebSessionTest, WithoutAGoodUserTokenTheErrorCarriesTheSignInAddress) {
  startServer();
  struct Case {
    const char* name;
    std::optional<std::string> webToken;
    std::string apiToken;
    bool signIn;  // 421 with a sign-in address, else 401
  };
  // The wrong token contains '+', '/' and '=', which have a meaning of their own in a query string
  // unless escaped.
  const Case cases[] = {
      {"no token kept", std::nullopt, kApiToken, true},
      {"a wrong token", "not+a/token=", kApiToken, true},
      {"a wrong API token", kUserToken, "wrong-api-token", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keeper_.token = c.webToken;
    keeper_.given.clear();
    WebServiceAddress a = address();
    a.apiToken = c.apiToken;
    // Hides the fixture's session(), which would keep the API token of its first use; each case
    // needs a session with its own.
    WebSession session(a, keeper_, client_);
    Error error = errorOf(session.call(HttpMethod::kGet, "users/current"));
    EXPECT_EQ(error.domain, kErrorDomain);
    EXPECT_EQ(error.code, kNotAuthenticated);
    const Value* url = error.userInfo.find(kWebSignInURLKey);
    if (c.signIn) {
      ASSERT_TRUE(url && url->isString());
      EXPECT_EQ(url->asString(), server_->baseURL() + "/signin");
    } else {
      EXPECT_EQ(url, nullptr);
    }
    EXPECT_TRUE(keeper_.given.empty());  // a refused call hands out no token
    // A refusal does not make the session forget the token it sent.
    EXPECT_EQ(keeper_.token, c.webToken);
    expectNoSecretIn(error);
  }
}

TEST_F(WebSessionTest, AnErrorBodyBecomesItsServiceErrorAndStillRotatesTheToken) {
  startServer();
  struct Case {
    const char* name;
    const char* faults;
    int64_t code;
    std::optional<double> retryAfter;
  };
  const Case cases[] = {
      {"conflict", R"({"rules": [{"op": "modify", "code": 14, "message": "planned"}]})",
       kServerRecordChanged, std::nullopt},
      {"throttled", R"({"rules": [{"op": "modify", "code": 7, "retryAfter": 3}]})",
       kRequestRateLimited, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFaults(c.faults);
    // The fixture's keeper and session serve both cases, so the count grows and each case measures
    // from where it starts.
    size_t tokensBefore = keeper_.given.size();
    // The operations can be empty because the planned fault names no record: it fails the request
    // as a whole.
    Map modify{{"zoneID", Map{{"zoneName", "Notes"}}}, {"operations", List{}}};
    Error error = errorOf(session().call(HttpMethod::kPost, "records/modify", modify));
    EXPECT_EQ(error.code, c.code) << error.localizedDescription;
    const Value* retry = error.userInfo.find(kRetryAfterKey);
    if (c.retryAfter) {
      ASSERT_TRUE(retry && retry->isNumber());
      EXPECT_EQ(retry->numberAsDouble(), *c.retryAfter);
    } else {
      EXPECT_EQ(retry, nullptr);
    }
    // Unlike a refused sign-in, this error comes with a new token, which must be kept or the next
    // call would send an old one.
    EXPECT_EQ(keeper_.given.size(), tokensBefore + 1);
    EXPECT_EQ(keeper_.token, keeper_.given.back());
    expectNoSecretIn(error);
  }
}

TEST_F(WebSessionTest, CallsFromSeveralThreadsShareOneClientAndSession) {
  startServer();  // earlier tokens stay valid, as answers may cross
  // Also builds the session. session() creates it at first use without a lock, so that must happen
  // before the threads start.
  createZone("Notes");
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        Map lookup{{"zones", List{Value(Map{{"zoneName", "Notes"}})}}};
        // Threads 1 and 3 send GETs while 0 and 2 send POSTs, so both kinds run at once on the one
        // client.
        WireAnswer answer = t % 2 ? session().call(HttpMethod::kGet, "users/current")
                                  : session().call(HttpMethod::kPost, "zones/lookup", lookup);
        if (!std::holds_alternative<Map>(answer)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // The zone's creation and 4 * 10 calls: 41 tokens, none lost when answers arrive together.
  EXPECT_EQ(keeper_.given.size(), 1u + kThreads * kCallsEach);
}

TEST_F(WebSessionTest, ABodyThatIsNotJSONIsRefusedBeforeAnythingIsSent) {
  startServer();
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so this name has no JSON form.
  Map bad{{"zoneID", Map{{"zoneName", std::string("\xff\xfe")}}}};
  Error error = errorOf(session().call(HttpMethod::kPost, "zones/lookup", bad));
  EXPECT_EQ(error.code, kInvalidArguments);
  EXPECT_TRUE(keeper_.given.empty());
}

}  // namespace
}  // namespace ck::cloud::web::testing
