// The identity preflight, driven through `hello`: every combination of the two
// probes, the exact refusal bytes, and that a refusal keeps the cloud untouched.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/core_harness.h"

namespace ck {
namespace {

using testing::CoreHarness;

// The expected messages, written as bytes so that they do not share a source
// with the texts the helper builds.
const std::string kNoBundleOutsideApp =
    "CloudKit "
    "\xE5\xBF\x85\xE9\xA1\xBB\xE8\xBF\x90\xE8\xA1\x8C\xE5\x9C\xA8\xE5\xB7\xB2\xE7\xAD\xBE\xE5\x90"
    "\x8D\xE7\x9A\x84 App bundle \xE9\x87\x8C\xEF\xBC\x9B\xE5\xBD\x93\xE5\x89\x8D bundle "
    "id=app.test.helper insideApp=false\xE3\x80\x82macOS \xE7\x94\xA8 bash "
    "scripts/build-cloudkit-helper.sh \xE4\xBA\xA7\xE5\x87\xBA build/Dunmarle.app\xEF\xBC\x8C\xE6"
    "\x88\x96\xE7\x94\xA8 --no-cloudkit "
    "\xE8\xB7\x91\xE7\xBA\xAF\xE5\x8D\x8F\xE8\xAE\xAE\xE6\xA8\xA1\xE5\xBC\x8F\xE3\x80\x82";
const std::string kNoBundleNoID =
    "CloudKit "
    "\xE5\xBF\x85\xE9\xA1\xBB\xE8\xBF\x90\xE8\xA1\x8C\xE5\x9C\xA8\xE5\xB7\xB2\xE7\xAD\xBE\xE5\x90"
    "\x8D\xE7\x9A\x84 App bundle \xE9\x87\x8C\xEF\xBC\x9B\xE5\xBD\x93\xE5\x89\x8D bundle "
    "id=(\xE6\x97\xA0) insideApp=true\xE3\x80\x82macOS \xE7\x94\xA8 bash "
    "scripts/build-cloudkit-helper.sh \xE4\xBA\xA7\xE5\x87\xBA build/Dunmarle.app\xEF\xBC\x8C\xE6"
    "\x88\x96\xE7\x94\xA8 --no-cloudkit "
    "\xE8\xB7\x91\xE7\xBA\xAF\xE5\x8D\x8F\xE8\xAE\xAE\xE6\xA8\xA1\xE5\xBC\x8F\xE3\x80\x82";
const std::string kNoBundleNeither =
    "CloudKit "
    "\xE5\xBF\x85\xE9\xA1\xBB\xE8\xBF\x90\xE8\xA1\x8C\xE5\x9C\xA8\xE5\xB7\xB2\xE7\xAD\xBE\xE5\x90"
    "\x8D\xE7\x9A\x84 App bundle \xE9\x87\x8C\xEF\xBC\x9B\xE5\xBD\x93\xE5\x89\x8D bundle "
    "id=(\xE6\x97\xA0) insideApp=false\xE3\x80\x82macOS \xE7\x94\xA8 bash "
    "scripts/build-cloudkit-helper.sh \xE4\xBA\xA7\xE5\x87\xBA build/Dunmarle.app\xEF\xBC\x8C\xE6"
    "\x88\x96\xE7\x94\xA8 --no-cloudkit "
    "\xE8\xB7\x91\xE7\xBA\xAF\xE5\x8D\x8F\xE8\xAE\xAE\xE6\xA8\xA1\xE5\xBC\x8F\xE3\x80\x82";
const std::string kNoEntitlements =
    "bundle id=app.test.helper "
    "\xE7\x9A\x84\xE7\xAD\xBE\xE5\x90\x8D\xE5\xAE\x8C\xE5\x85\xA8\xE4\xB8\x8D\xE5\xB8\xA6 "
    "entitlements\xEF\xBC\x88\xE5\xA4\x9A\xE5\x8D\x8A\xE6\x98\xAF\xE6\x9C\xAA\xE7\xAD\xBE\xE5\x90"
    "\x8D\xE6\x88\x96 ad-hoc \xE7\xAD\xBE\xE5\x90\x8D\xEF\xBC\x89\xE2\x80\x94\xE2\x80\x94"
    "com.apple.developer.icloud-services\xE3\x80\x82\xE8\xA6\x81\xE5\x9C\xA8\xE5\xBC\x80\xE5\x8F"
    "\x91\xE8\x80\x85\xE5\x90\x8E\xE5\x8F\xB0\xE7\xBB\x99\xE8\xBF\x99\xE4\xB8\xAA App \xE5\xBC\x80 "
    "iCloud \xE6\x9C\x8D\xE5\x8A\xA1\xE3\x80\x81\xE9\x87\x8D\xE6\x96\xB0\xE7\x94\x9F\xE6\x88\x90"
    "\xE6\x8F\x8F\xE8\xBF\xB0\xE6\x96\x87\xE4\xBB\xB6\xEF\xBC\x88iOS \xE8\xBF\x98\xE8\xA6\x81\xE6"
    "\x8A\x8A CloudKit \xE5\xAE\xB9\xE5\x99\xA8\xE5\x85\xB3\xE8\x81\x94\xE5\x88\xB0\xE8\xBF\x99\xE4"
    "\xB8\xAA App "
    "ID\xEF\xBC\x89\xEF\xBC\x8C\xE6\x89\x93\xE5\x8C\x85\xE6\x97\xB6\xE4\xB8\x80\xE5\xB9"
    "\xB6\xE7\xAD\xBE\xE5\x90\x8D\xE3\x80\x82";
const std::string kNoICloudKey =
    "bundle id=app.test.helper "
    "\xE7\x9A\x84\xE7\xAD\xBE\xE5\x90\x8D\xE9\x87\x8C\xE6\xB2\xA1\xE6\x9C\x89 "
    "com.apple.developer.icloud-services\xE3\x80\x82\xE8\xA6\x81\xE5\x9C\xA8\xE5\xBC\x80\xE5\x8F"
    "\x91\xE8\x80\x85\xE5\x90\x8E\xE5\x8F\xB0\xE7\xBB\x99\xE8\xBF\x99\xE4\xB8\xAA App \xE5\xBC\x80 "
    "iCloud \xE6\x9C\x8D\xE5\x8A\xA1\xE3\x80\x81\xE9\x87\x8D\xE6\x96\xB0\xE7\x94\x9F\xE6\x88\x90"
    "\xE6\x8F\x8F\xE8\xBF\xB0\xE6\x96\x87\xE4\xBB\xB6\xEF\xBC\x88iOS \xE8\xBF\x98\xE8\xA6\x81\xE6"
    "\x8A\x8A CloudKit \xE5\xAE\xB9\xE5\x99\xA8\xE5\x85\xB3\xE8\x81\x94\xE5\x88\xB0\xE8\xBF\x99\xE4"
    "\xB8\xAA App "
    "ID\xEF\xBC\x89\xEF\xBC\x8C\xE6\x89\x93\xE5\x8C\x85\xE6\x97\xB6\xE4\xB8\x80\xE5\xB9"
    "\xB6\xE7\xAD\xBE\xE5\x90\x8D\xE3\x80\x82";

struct ProbeCase {
  const char* name;
  BundleIdentity bundle;
  SigningState signing;
  // Refusal expected: error code and message; nothing when the command goes on.
  std::optional<std::pair<std::string, std::string>> refusal;
  int signingProbes;
};

const ProbeCase kProbeCases[] = {
    {"outside an app, even with a good signature",
     {"app.test.helper", false},
     {true, true, true},
     std::pair{"no-bundle-identity", kNoBundleOutsideApp},
     0},
    {"inside an app without an identifier",
     {"", true},
     {true, true, true},
     std::pair{"no-bundle-identity", kNoBundleNoID},
     0},
    {"neither identifier nor app",
     {"", false},
     {},
     std::pair{"no-bundle-identity", kNoBundleNeither},
     0},
    {"unreadable signature goes on",
     {"app.test.helper", true},
     {false, false, false},
     std::nullopt,
     1},
    {"signature without entitlements",
     {"app.test.helper", true},
     {true, false, false},
     std::pair{"missing-entitlement", kNoEntitlements},
     1},
    {"entitlements without the iCloud key",
     {"app.test.helper", true},
     {true, true, false},
     std::pair{"missing-entitlement", kNoICloudKey},
     1},
    {"entitlements with the iCloud key goes on",
     {"app.test.helper", true},
     {true, true, true},
     std::nullopt,
     1},
};

TEST(IdentityPreflight, EveryProbeCombination) {
  for (const ProbeCase& c : kProbeCases) {
    SCOPED_TRACE(c.name);
    CoreHarness h;
    h.platform.bundle = c.bundle;
    h.platform.signing = c.signing;
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(h.platform.bundleProbes, 1);
    EXPECT_EQ(h.platform.signingProbes, c.signingProbes);
    if (c.refusal) {
      Map expected{
          {"req", 1}, {"ok", false}, {"error", c.refusal->first}, {"message", c.refusal->second}};
      EXPECT_EQ(lines[0], expected);
      // The refusal comes before the container: creating one would end the process.
      EXPECT_TRUE(h.cloud.log().containersCreated.empty());
      EXPECT_EQ(h.cloud.log().accountStatusCalls, 0);
      EXPECT_EQ(h.sink.settle().size(), 1u);
    } else {
      EXPECT_EQ(lines[0].find("account")->asString(), "available");
      EXPECT_EQ(h.cloud.log().accountStatusCalls, 1);
    }
  }
}

TEST(IdentityPreflight, RefusalEchoesReqOrLeavesItOut) {
  CoreHarness h;
  h.platform.bundle = {"", true};
  h.core->handle(Map{{"cmd", "hello"}});
  h.core->handle(Map{{"cmd", "hello"}, {"req", nullptr}});
  h.core->handle(Map{{"cmd", "hello"}, {"req", Map{{"n", "x"}}}});
  auto lines = h.sink.waitFor(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].contains("req"));
  EXPECT_EQ(*lines[1].find("req"), Value(nullptr));
  EXPECT_EQ(*lines[2].find("req"), Value(Map{{"n", "x"}}));
  for (const Map& line : lines) EXPECT_EQ(line.find("error")->asString(), "no-bundle-identity");
}

TEST(IdentityPreflight, ProtocolOnlyModeRunsNoProbe) {
  CoreHarness h(CoreMode::kProtocolOnly);
  h.platform.bundle = {"", false};
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("account")->asString(), "protocolOnly");
  EXPECT_EQ(h.platform.bundleProbes, 0);
  EXPECT_EQ(h.platform.signingProbes, 0);
}

TEST(IdentityPreflight, RefusesWithoutSinkAndStillStopsTheCommand) {
  CoreHarness h;
  h.core->onLine = nullptr;
  h.platform.signing = {true, true, false};
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  EXPECT_EQ(h.platform.signingProbes, 1);
  EXPECT_TRUE(h.cloud.log().containersCreated.empty());
  EXPECT_EQ(h.cloud.log().accountStatusCalls, 0);
}

TEST(IdentityPreflight, ProbesAfreshOnEveryRequest) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  ASSERT_EQ(h.sink.waitFor(1).size(), 1u);
  h.platform.signing = {true, true, false};
  h.core->handle(Map{{"cmd", "hello"}, {"req", 2}});
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("ok")->asBool(), true);
  EXPECT_EQ(lines[1].find("error")->asString(), "missing-entitlement");
  EXPECT_EQ(h.platform.bundleProbes, 2);
  EXPECT_EQ(h.platform.signingProbes, 2);
}

}  // namespace
}  // namespace ck
