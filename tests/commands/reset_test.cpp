// `reset`: protocol-only and confirmation replies, and the zone wipe against
// the cloud test double, with what happens to the stored change token.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "core/token_file_name.h"
#include "support/core_harness.h"
#include "support/json_line.h"
#include "support/stage_gate.h"

namespace ck {
namespace {

using testing::CoreHarness;

// The zone that a reset hits when the request names none. Assertions compare whole ids, so the
// owner has to match as well as the name.
const cloud::ZoneID kDefaultZoneID{"Corvantis", cloud::kCurrentUserDefaultName};

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// a test sends its request. These tests check only whether the file exists, never what it holds.
void writeToken(CoreHarness& h) { std::ofstream(h.core->tokenFilePath()) << "token bytes"; }
bool tokenExists(CoreHarness& h) { return std::filesystem::exists(h.core->tokenFilePath()); }

TEST(Reset, ProtocolOnlyEchoesTheConfirmation) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    CoreHarness h(CoreMode::kProtocolOnly);
    writeToken(h);
    h.core->handle(Map{{"cmd", "reset"}, {"req", 1}, {"confirm", confirm}});
    // In this mode a refusal shows as false `ok` and `zoneReset`, with no `error` key. That
    // differs from cloud mode, where a missing confirmation answers `confirm-required`.
    EXPECT_EQ(onlyReply(h),
              (Map{{"req", 1}, {"ok", confirm}, {"zoneReset", confirm}, {"protocolOnly", true}}));
    EXPECT_TRUE(h.cloud.log().zonesDeleted.empty());
    EXPECT_TRUE(tokenExists(h));
  }
}

TEST(Reset, UnconfirmedIsRefusedBeforeTheIdentityCheck) {
  // An absent, false or zero `confirm` refuses, and so does the text "true": a string is not
  // converted to a boolean.
  const Map requests[] = {
      Map{{"cmd", "reset"}, {"req", 2}},
      Map{{"cmd", "reset"}, {"req", 2}, {"confirm", false}},
      Map{{"cmd", "reset"}, {"req", 2}, {"confirm", 0}},
      Map{{"cmd", "reset"}, {"req", 2}, {"confirm", "true"}},
  };
  for (const Map& request : requests) {
    CoreHarness h;
    h.platform.bundle.insideApp = false;  // the preflight would refuse
    writeToken(h);
    h.core->handle(request);
    EXPECT_EQ(onlyReply(h), (Map{{"req", 2}, {"ok", false}, {"error", "confirm-required"}}));
    // Zero probes prove the order. The refusal was decided before the bundle was looked at, so the
    // preflight's own error could not take its place.
    EXPECT_EQ(h.platform.bundleProbes, 0);
    EXPECT_TRUE(h.cloud.log().zonesDeleted.empty());
    EXPECT_TRUE(tokenExists(h));
  }
}

TEST(Reset, ConfirmedWithoutIdentityGetsThePreflightReply) {
  CoreHarness h;
  h.platform.bundle.insideApp = false;
  h.core->handle(Map{{"cmd", "reset"}, {"req", 3}, {"confirm", true}});
  Map got = onlyReply(h);
  // `find` gives a pointer to the value. If the key is missing, an empty Value takes its place and
  // the comparison fails with a readable message instead of dereferencing null.
  EXPECT_EQ(got.find("error") ? *got.find("error") : Value(), Value("no-bundle-identity"));
  EXPECT_TRUE(h.cloud.log().zonesDeleted.empty());
}

struct WipeRow {
  const char* label;
  std::function<void(cloud::FakeScript&)> script;
  // Holds just the keys that describe the error; the test adds `req` and a false `ok` before
  // comparing.
  std::optional<Map> failure;  // nothing: reply S
  // Whether a zone save is attempted, not whether it succeeds: the quota row has true here
  // although its save fails.
  bool recreates;
  bool tokenKept;
};

TEST(Reset, WipesForgetsTheTokenAndCreatesTheZoneAgain) {
  using S = cloud::FakeScript;
  const WipeRow rows[] = {
      {"zone deleted and created", [](S&) {}, std::nullopt, true, false},
      {"zone not found counts as wiped",
       [](S& s) { s.deleteZoneError = cloud::makeCloudError(cloud::kZoneNotFound, "No zone."); },
       std::nullopt, true, false},
      {"record not found counts as wiped",
       [](S& s) { s.deleteZoneError = cloud::makeCloudError(cloud::kUnknownItem, "Unknown."); },
       std::nullopt, true, false},
      {"another deletion failure keeps token and zone untouched",
       [](S& s) {
         // One hint shows up twice in the reply: the integer 5 becomes `retryAfterSeconds` 5.0 and
         // also the text "CKRetryAfter=5" in `detail`.
         cloud::Error e = cloud::makeCloudError(cloud::kNetworkUnavailable, "Offline.");
         e.userInfo.set(cloud::kRetryAfterKey, 5);
         s.deleteZoneError = e;
       },
       Map{{"error", "network-unavailable"},
           {"message", "Offline."},
           {"retryAfterSeconds", 5.0},
           {"detail", "CKRetryAfter=5"}},
       false, true},
      {"deleted zone not created again: token already gone",
       [](S& s) { s.saveZoneError = cloud::makeCloudError(25, "Over quota."); },
       Map{{"error", "quota-exceeded"}, {"message", "Over quota."}}, true, false},
      {"a completion with neither result nor error fails",
       [](S& s) { s.zoneCallsReturnNothing = true; },
       Map{{"error", "internal-error"}, {"message", "The zone operation returned no result."}},
       false, true},
  };
  for (const WipeRow& row : rows) {
    SCOPED_TRACE(row.label);
    CoreHarness h;
    // The script has to be in place before the request goes out, because the cloud double answers
    // from it.
    row.script(h.cloud.script());
    writeToken(h);
    h.core->handle(Map{{"cmd", "reset"}, {"req", "r"}, {"confirm", 1}});
    Map want;
    if (row.failure) {
      want = *row.failure;
      want.set("req", "r");
      want.set("ok", false);
    } else {
      want = Map{{"req", "r"}, {"ok", true}, {"zoneReset", true}};
    }
    // Taking the reply first also waits for the wipe to finish, so the log and the token file read
    // below are in their final state.
    EXPECT_EQ(onlyReply(h), want);
    auto log = h.cloud.log();
    // The log records attempts. Each row expects exactly one deletion, including those where the
    // deletion fails.
    EXPECT_EQ(log.zonesDeleted, std::vector<cloud::ZoneID>{kDefaultZoneID});
    EXPECT_EQ(log.zonesSaved, row.recreates ? std::vector<cloud::ZoneID>{kDefaultZoneID}
                                            : std::vector<cloud::ZoneID>{});
    EXPECT_EQ(tokenExists(h), row.tokenKept);
  }
}

TEST(Reset, WorksOnTheZoneInForceWhenItRuns) {
  CoreHarness h;
  // The override travels in the reset request itself and is applied before the command runs, so
  // "Other" is wiped and the default zone is not.
  h.core->handle(Map{{"cmd", "reset"}, {"req", 1}, {"confirm", true}, {"zone", "Other"}});
  // Called for its wait and its check on the number of replies; the content is not examined here.
  onlyReply(h);
  cloud::ZoneID other{"Other", cloud::kCurrentUserDefaultName};
  auto log = h.cloud.log();
  EXPECT_EQ(log.zonesDeleted, std::vector<cloud::ZoneID>{other});
  EXPECT_EQ(log.zonesSaved, std::vector<cloud::ZoneID>{other});
}

// A request right after the reset switches container, zone and state
// directory. Whatever stage the switch falls between, the deletion, the token
// drop and the re-creation all act on what the reset named, and the other
// pair's zone and token are left alone.
TEST(Reset, KeepsToTheSettingsItStartedWith) {
  // Held at the deletion, the switch comes before the re-creation has begun; held at the save, the
  // deletion is already over and only the re-creation is left to go astray.
  const testing::GatedCall stages[] = {testing::GatedCall::kDeleteZone,
                                       testing::GatedCall::kSaveZone};
  for (testing::GatedCall stage : stages) {
    SCOPED_TRACE(static_cast<int>(stage));
    testing::GatedCoreHarness h(stage);
    testing::TempDir otherState;
    // Both paths are worked out from fixed names. Asking the core for its path after the switch
    // would give the other pair's file.
    const std::string ownToken =
        tokenFilePath(h.state.path(), "iCloud.test.container", "Corvantis");
    const std::string otherToken = tokenFilePath(otherState.path(), "iCloud.other", "B");
    std::ofstream(ownToken) << "token bytes";
    std::ofstream(otherToken) << "token bytes";

    h.core->handle(Map{{"cmd", "reset"}, {"req", 1}, {"confirm", true}});
    // Without this wait the second request could arrive before the reset got as far as the stage
    // under test.
    ASSERT_TRUE(h.gate.waitUntilReached());
    // No command is called "none", yet its overrides still take effect. It makes no cloud call, so
    // it can answer while the reset is held.
    h.core->handle(Map{{"cmd", "none"},
                       {"req", 2},
                       {"container", "iCloud.other"},
                       {"zone", "B"},
                       {"stateDir", otherState.path()}});
    h.cloud.releaseOperations();
    auto lines = h.sink.waitFor(2);
    ASSERT_EQ(lines.size(), 2u);
    // The switching request answers first, while the reset is still held, so the reset's reply is
    // the second line.
    EXPECT_EQ(lines[1], (Map{{"req", 1}, {"ok", true}, {"zoneReset", true}}));
    EXPECT_EQ(h.gate.zoneCalls(), (std::vector<std::string>{
                                      "delete iCloud.test.container/Corvantis",
                                      "save iCloud.test.container/Corvantis",
                                  }));
    EXPECT_FALSE(std::filesystem::exists(ownToken));
    EXPECT_TRUE(std::filesystem::exists(otherToken));
  }
}

}  // namespace
}  // namespace ck
