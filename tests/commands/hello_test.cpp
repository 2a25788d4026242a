// `hello` in cloud mode against the cloud test double: the account-status
// table, replies A to D, and which settings the later stages report.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "build_config.h"
#include "support/core_harness.h"
#include "support/json_line.h"
#include "support/stage_gate.h"

namespace ck {
namespace {

using testing::CoreHarness;

// Hands hello requests to a core that runs on a scripted cloud, then compares the reply lines and
// the cloud's log of calls. The account status is asked first: an error or a status other than
// available ends the request there, and only an available account goes on to the zone save.
// Scripts are set before the request is handled, and replies are collected by waiting on the sink.
// Cases build their own harness, so line and call counts start from zero.
const cloud::ZoneID kDefaultZoneID{"Corvantis", cloud::kCurrentUserDefaultName};

// The hint of 5 shows up twice in a reply: as the number 5.0 under retryAfterSeconds and as the
// text CKRetryAfter=5 under detail.
cloud::Error networkDown() {
  cloud::Error e = cloud::makeCloudError(cloud::kNetworkUnavailable, "The network is down.");
  e.userInfo.set(cloud::kRetryAfterKey, 5);
  return e;
}

// Finds a reply by its req, so a test need not rely on the order of lines; lines without a req are
// passed over. The result points into `lines`, which must outlive it, and is null when nothing
// matches.
const Map* replyWithReq(const std::vector<Map>& lines, const Value& req) {
  for (const Map& line : lines)
    if (const Value* r = line.find("req"); r && *r == req) return &line;
  return nullptr;
}

TEST(Hello, AccountThatCannotBeUsedSavesNoZone) {
  struct Case {
    int64_t status;
    const char* account;
  };
  // Status 1 is left out because it is the one that leads to a zone save. The values 5, 7 and -1
  // have no name of their own and must all read "unknown".
  const Case cases[] = {
      {0, "notDetermined"}, {2, "restricted"}, {3, "noAccount"}, {4, "temporarilyUnavailable"},
      {5, "unknown"},       {7, "unknown"},    {-1, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    CoreHarness h;
    h.cloud.script().accountStatus = c.status;
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    // Comparing the whole map also catches a key too many: with no address scripted, the row for
    // status 3 must have no signInURL.
    EXPECT_EQ(lines[0], (Map{{"req", 1},
                             {"ok", false},
                             {"account", c.account},
                             {"helperVersion", CK_VERSION},
                             {"backend", "local"},
                             {"zoneReady", false}}));
    // Still one line after settling, so a second reply to the same request would be noticed.
    EXPECT_EQ(h.sink.settle().size(), 1u);
    EXPECT_TRUE(h.cloud.log().zonesSaved.empty());
  }
}

// Only reply B offers the address: an available account has no use for it,
// even when the container still remembers one.
TEST(Hello, SignInAddressOfTheContainerGoesOnlyIntoReplyB) {
  // The escaped plus shows whether the address passes through unchanged: decoding it would turn
  // a%2Bb into a+b and fail the comparison.
  const std::string url = "http://127.0.0.1:9/signin?state=a%2Bb";
  struct Case {
    int64_t status;
    Map expected;
  };
  const Case cases[] = {
      {3, Map{{"req", 1},
              {"ok", false},
              {"account", "noAccount"},
              {"helperVersion", CK_VERSION},
              {"backend", "local"},
              {"zoneReady", false},
              {"signInURL", url}}},
      {1, Map{{"req", 1},
              {"ok", true},
              {"account", "available"},
              {"helperVersion", CK_VERSION},
              {"backend", "local"},
              {"zoneReady", true},
              {"container", "iCloud.test.container"},
              {"zone", "Corvantis"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    CoreHarness h;
    h.cloud.script().accountStatus = c.status;
    // Set for both rows, so its absence from the reply for status 1 means it was withheld, not
    // that there was none.
    h.cloud.script().signInURL = url;
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
  }
}

TEST(Hello, FailedStatusRequestGivesReplyA) {
  // Its domain is not the cloud's, so the reply's error is built from the code, as
  // non-cloudkit-60. With no user info there is neither a retryAfterSeconds nor a detail.
  cloud::Error foreign{"NSPOSIXErrorDomain", 60, "Operation timed out", {}};
  struct Case {
    const char* name;
    cloud::Error error;
    int64_t status;
    Map expected;
  };
  const Case cases[] = {
      {"cloud error with retry hint", networkDown(), 0,
       Map{{"error", "network-unavailable"},
           {"message", "The network is down."},
           {"retryAfterSeconds", 5.0},
           {"detail", "CKRetryAfter=5"},
           {"req", 1},
           {"ok", false},
           {"account", "unavailableWithError"},
           {"helperVersion", CK_VERSION},
           {"backend", "local"}}},
      {"an error that also delivers status 1", networkDown(), 1,
       Map{{"error", "network-unavailable"},
           {"message", "The network is down."},
           {"retryAfterSeconds", 5.0},
           {"detail", "CKRetryAfter=5"},
           {"req", 1},
           {"ok", false},
           {"account", "unavailableWithError"},
           {"helperVersion", CK_VERSION},
           {"backend", "local"}}},
      {"error of another domain", foreign, 1,
       Map{{"error", "non-cloudkit-60"},
           {"message", "Operation timed out"},
           {"req", 1},
           {"ok", false},
           {"account", "unavailableWithError"},
           {"helperVersion", CK_VERSION},
           {"backend", "local"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHarness h;
    // The status is scripted along with the error and must not matter: 0 alone would read
    // "notDetermined", and 1 alone would go on to save the zone.
    h.cloud.script().accountStatus = c.status;
    h.cloud.script().accountError = c.error;
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
    EXPECT_EQ(h.sink.settle().size(), 1u);
    EXPECT_TRUE(h.cloud.log().zonesSaved.empty());
  }
}

TEST(Hello, AvailableAccountSavesTheZoneAndGivesReplyC) {
  CoreHarness h;
  // The request names neither container nor zone, so the reply shows the settings the core already
  // had.
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Map{{"req", 1},
                           {"ok", true},
                           {"account", "available"},
                           {"helperVersion", CK_VERSION},
                           {"backend", "local"},
                           {"zoneReady", true},
                           {"container", "iCloud.test.container"},
                           {"zone", "Corvantis"}}));
  auto log = h.cloud.log();
  EXPECT_EQ(log.containersCreated, std::vector<std::string>{"iCloud.test.container"});
  EXPECT_EQ(log.zonesSaved, std::vector<cloud::ZoneID>{kDefaultZoneID});
}

// The status request succeeded here, so account stays "available" and zoneReady is present and
// false. Reply A, by contrast, says "unavailableWithError" and has no zoneReady. The req is a
// string this time and must come back as one.
TEST(Hello, FailedZoneSaveGivesReplyD) {
  CoreHarness h;
  h.cloud.script().saveZoneError = networkDown();
  h.core->handle(Map{{"cmd", "hello"}, {"req", "a"}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Map{{"error", "network-unavailable"},
                           {"message", "The network is down."},
                           {"retryAfterSeconds", 5.0},
                           {"detail", "CKRetryAfter=5"},
                           {"req", "a"},
                           {"ok", false},
                           {"account", "available"},
                           {"helperVersion", CK_VERSION},
                           {"backend", "local"},
                           {"zoneReady", false}}));
}

TEST(Hello, SaveWithNeitherZoneNorErrorIsAnInternalError) {
  CoreHarness h;
  h.cloud.script().zoneCallsReturnNothing = true;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  const Map& r = lines[0];
  EXPECT_EQ(r.find("error")->asString(), "internal-error");
  // Only the type is checked, so the wording of the message can change without breaking the test.
  EXPECT_TRUE(r.find("message")->isString());
  EXPECT_EQ(*r.find("ok"), Value(false));
  EXPECT_EQ(*r.find("account"), Value("available"));
  EXPECT_EQ(*r.find("zoneReady"), Value(false));
}

TEST(Hello, RepliesEchoReqOrLeaveItOut) {
  struct Case {
    const char* name;
    // Keeps a request without req apart from one whose req is null: the first must get a reply
    // without the key, the second a reply with the key holding null.
    OptValue req;
  };
  const Case cases[] = {{"absent", std::nullopt},
                        {"null", Value(nullptr)},
                        {"object", Value(Map{{"k", List{1, 2}}})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs each req through a successful reply and a refused one, since both have to echo it.
    for (int64_t status : {cloud::kAvailable, cloud::kNoAccount}) {
      CoreHarness h;
      h.cloud.script().accountStatus = status;
      Map request{{"cmd", "hello"}};
      if (c.req) request.set("req", *c.req);
      h.core->handle(std::move(request));
      auto lines = h.sink.waitFor(1);
      ASSERT_EQ(lines.size(), 1u);
      const Value* req = lines[0].find("req");
      ASSERT_EQ(req != nullptr, c.req.has_value());
      if (req) {
        EXPECT_EQ(*req, *c.req);
      }
    }
  }
}

TEST(Hello, RepeatedHelloReusesTheContainerAndSavesAgain) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  // Sent without waiting for the first reply, so the replies are looked up by req and not by
  // position.
  h.core->handle(Map{{"cmd", "hello"}, {"req", 2}});
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  for (int req : {1, 2}) {
    const Map* r = replyWithReq(lines, req);
    ASSERT_NE(r, nullptr) << req;
    EXPECT_EQ(*r->find("ok"), Value(true));
    EXPECT_EQ(*r->find("zoneReady"), Value(true));
  }
  auto log = h.cloud.log();
  // Two requests share one container, yet the status is asked and the zone saved once for each: a
  // hello does not rely on the outcome of an earlier one.
  EXPECT_EQ(log.containersCreated.size(), 1u);
  EXPECT_EQ(log.accountStatusCalls, 2);
  EXPECT_EQ(log.zonesSaved.size(), 2u);
}

TEST(Hello, ContainerChangeMakesANewContainer) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  // Waiting here puts the first reply at index 0, so lines[1] below is sure to answer the second
  // request.
  ASSERT_EQ(h.sink.waitFor(1).size(), 1u);
  h.core->handle(Map{{"cmd", "hello"}, {"req", 2}, {"container", "iCloud.other"}});
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(*lines[1].find("container"), Value("iCloud.other"));
  EXPECT_EQ(h.cloud.log().containersCreated,
            (std::vector<std::string>{"iCloud.test.container", "iCloud.other"}));
}

// A request that changes container and zone, and is otherwise answered at once.
Map moveElsewhere() {
  // The req of 99 keeps this reply apart from that of the hello, which uses 1.
  return Map{{"cmd", "none"}, {"req", 99}, {"container", "iCloud.later"}, {"zone", "Later"}};
}

struct SwitchRow {
  const char* label;
  testing::GatedCall switchAfter;
};

// Whatever stage the switch falls between, the zone saved and the reply are
// those of the container and zone in force when the hello arrived.
TEST(Hello, KeepsToTheSettingsItStartedWith) {
  const SwitchRow rows[] = {
      {"switch while the status is asked", testing::GatedCall::kAccountStatus},
      {"switch while the zone is saved", testing::GatedCall::kSaveZone},
  };
  for (const SwitchRow& row : rows) {
    SCOPED_TRACE(row.label);
    testing::GatedCoreHarness h(row.switchAfter);
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    // The switch must arrive while the hello is held at the chosen call. Without this wait it
    // could come at another stage and the row would not test what its label says.
    ASSERT_TRUE(h.gate.waitUntilReached());
    h.core->handle(moveElsewhere());
    h.cloud.releaseOperations();
    // One line answers the switch and one the hello, which is picked out by its req.
    auto lines = h.sink.waitFor(2);
    const Map* hello = replyWithReq(lines, 1);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(*hello, (Map{{"req", 1},
                           {"ok", true},
                           {"account", "available"},
                           {"helperVersion", CK_VERSION},
                           {"backend", "local"},
                           {"zoneReady", true},
                           {"container", "iCloud.test.container"},
                           {"zone", "Corvantis"}}));
    EXPECT_EQ(h.gate.zoneCalls(), std::vector<std::string>{"save iCloud.test.container/Corvantis"});
    // The switch alone makes no container for iCloud.later, and the held hello does not make one
    // either.
    EXPECT_EQ(h.cloud.log().containersCreated, std::vector<std::string>{"iCloud.test.container"});
  }
}

}  // namespace
}  // namespace ck
