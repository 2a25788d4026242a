// The identity preflight, driven through `hello`: every combination of the two
// probes, the exact refusal bytes, and that a refusal keeps the cloud untouched.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/core_harness.h"

namespace ck {
namespace {

using testing::CoreHarness;

// The expected messages, written out here so that they do not share a source
// with the texts the helper builds.
const std::string kNoBundleOutsideApp =
    "CloudKit 必须运行在已签名的 App bundle 里；当前 bundle id=app.test.helper "
    "insideApp=false。macOS 用 bash scripts/build-cloudkit-helper.sh 产出 build/Dunmarle.app，或用 "
    "--no-cloudkit 跑纯协议模式。";
// An empty identifier is printed as (无), so the message still shows which half of the identity is
// missing.
const std::string kNoBundleNoID =
    "CloudKit 必须运行在已签名的 App bundle 里；当前 bundle id=(无) insideApp=true。macOS 用 bash "
    "scripts/build-cloudkit-helper.sh 产出 build/Dunmarle.app，或用 --no-cloudkit 跑纯协议模式。";
const std::string kNoBundleNeither =
    "CloudKit 必须运行在已签名的 App bundle 里；当前 bundle id=(无) insideApp=false。macOS 用 bash "
    "scripts/build-cloudkit-helper.sh 产出 build/Dunmarle.app，或用 --no-cloudkit 跑纯协议模式。";
const std::string kNoEntitlements =
    "bundle id=app.test.helper 的签名完全不带 entitlements（多半是未签名或 ad-hoc "
    "签名）——com.apple.developer.icloud-services。要在开发者后台给这个 App 开 iCloud "
    "服务、重新生成描述文件（iOS 还要把 CloudKit 容器关联到这个 App ID），打包时一并签名。";
// Differs from the text above in its opening: here entitlements exist but the iCloud key is not
// among them, whereas above the signature has none at all.
const std::string kNoICloudKey =
    "bundle id=app.test.helper 的签名里没有 "
    "com.apple.developer.icloud-services。要在开发者后台给这个 App 开 iCloud "
    "服务、重新生成描述文件（iOS 还要把 CloudKit 容器关联到这个 App ID），打包时一并签名。";

// One row sets what the two probes report and what must follow from it. The bundle holds the
// identifier and whether the process runs inside an app.
struct ProbeCase {
  const char* name;
  BundleIdentity bundle;
  // As the rows use them, the three flags tell whether the signature could be read, whether it has
  // entitlements and whether the iCloud key is among them.
  SigningState signing;
  // Refusal expected: error code and message; nothing when the command goes on.
  std::optional<std::pair<std::string, std::string>> refusal;
  // Zero where the bundle already leads to a refusal, since the signature is not looked at after
  // that.
  int signingProbes;
};

// The first two rows pair a bad bundle with a perfect signature to show that the signature cannot
// make up for it. An unreadable signature lets the command go on: a refusal needs a signature that
// was read and found lacking.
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
    // The bundle is probed exactly once per request, whether or not the command goes on.
    EXPECT_EQ(h.platform.bundleProbes, 1);
    EXPECT_EQ(h.platform.signingProbes, c.signingProbes);
    if (c.refusal) {
      // The map is compared as a whole, so a refusal may carry neither account nor zoneReady,
      // unlike the other failed replies to hello.
      Map expected{
          {"req", 1}, {"ok", false}, {"error", c.refusal->first}, {"message", c.refusal->second}};
      EXPECT_EQ(lines[0], expected);
      // The refusal comes before the container: creating one would end the process.
      EXPECT_TRUE(h.cloud.log().containersCreated.empty());
      EXPECT_EQ(h.cloud.log().accountStatusCalls, 0);
      // No further line may follow the refusal, which would be a sign that the command had carried
      // on after it.
      EXPECT_EQ(h.sink.settle().size(), 1u);
    } else {
      EXPECT_EQ(lines[0].find("account")->asString(), "available");
      EXPECT_EQ(h.cloud.log().accountStatusCalls, 1);
    }
  }
}

TEST(IdentityPreflight, RefusalEchoesReqOrLeavesItOut) {
  CoreHarness h;
  // Inside an app but without an identifier, so all three requests below are refused at the bundle
  // check.
  h.platform.bundle = {"", true};
  h.core->handle(Map{{"cmd", "hello"}});
  h.core->handle(Map{{"cmd", "hello"}, {"req", nullptr}});
  h.core->handle(Map{{"cmd", "hello"}, {"req", Map{{"n", "x"}}}});
  auto lines = h.sink.waitFor(3);
  ASSERT_EQ(lines.size(), 3u);
  // The replies are matched by position here: refusals come out in the order of the requests. An
  // absent req stays absent, while null and an object are echoed as they came.
  EXPECT_FALSE(lines[0].contains("req"));
  EXPECT_EQ(*lines[1].find("req"), Value(nullptr));
  EXPECT_EQ(*lines[2].find("req"), Value(Map{{"n", "x"}}));
  for (const Map& line : lines) EXPECT_EQ(line.find("error")->asString(), "no-bundle-identity");
}

TEST(IdentityPreflight, ProtocolOnlyModeRunsNoProbe) {
  CoreHarness h(CoreMode::kProtocolOnly);
  // In cloud mode this bundle would be refused. Here the reply is normal and both counters stay at
  // zero, so the mode is decided before any probe runs.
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
  // With no receiver for the refusal there is no line to wait for, so the test has to judge by the
  // counters.
  h.core->onLine = nullptr;
  h.platform.signing = {true, true, false};
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  // Read straight after handle() returns, so the probe has to run within that call. The missing
  // iCloud key must stop the command even though nobody hears of it.
  EXPECT_EQ(h.platform.signingProbes, 1);
  EXPECT_TRUE(h.cloud.log().containersCreated.empty());
  EXPECT_EQ(h.cloud.log().accountStatusCalls, 0);
}

TEST(IdentityPreflight, ProbesAfreshOnEveryRequest) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  // The first request has to be finished before the signature changes, so that its success clearly
  // belongs to the old state.
  ASSERT_EQ(h.sink.waitFor(1).size(), 1u);
  h.platform.signing = {true, true, false};
  h.core->handle(Map{{"cmd", "hello"}, {"req", 2}});
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("ok")->asBool(), true);
  EXPECT_EQ(lines[1].find("error")->asString(), "missing-entitlement");
  // Two requests give two runs of each probe. A remembered result would leave the count at 1 and
  // let the second hello through.
  EXPECT_EQ(h.platform.bundleProbes, 2);
  EXPECT_EQ(h.platform.signingProbes, 2);
}

}  // namespace
}  // namespace ck
