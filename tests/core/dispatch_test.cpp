// The request envelope, routing, argument readers and sticky overrides,
// driven in protocol-only mode where every command answers at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/environment_names.h"
#include "support/case_name.h"
#include "support/core_harness.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

struct DispatchCase {
  const char* name;
  std::vector<std::string> requests;  // sent in order; only the last reply is checked
  // Set once before the first request and unchanged for the whole row, so a row cannot alter the
  // environment between its requests.
  std::map<std::string, std::string> env;
  // Parsed before it is compared, so spacing and key order in the text do not matter.
  std::string expected;
};

const char* kContainer = "iCloud.test.container";

// The container rows show the order of precedence. With the variable set to "iCloud.env", a
// container of "" leaves "iCloud.test.container" in force, while 5 counts as not given and yields
// "iCloud.env". A request's container lasts into the next request only when the variable is unset.
std::vector<DispatchCase> dispatchCases() {
  // Push counts by list length: two notes and one doc give `saved` 3, and the ids "" and "a" give
  // `deleted` 2. One wrong element discards its whole list, so `[{},3]` adds 0 rather than 1. For
  // `confirm`, 1 and 1.0 count as true, but 2 and "true" do not.
  return {
      {"hello with req",
       {R"({"cmd":"hello","req":1})"},
       {},
       R"({"req":1,"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.test.container","zone":"Corvantis","protocolOnly":true})"},
      {"hello without req",
       {R"({"cmd":"hello"})"},
       {},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.test.container","zone":"Corvantis","protocolOnly":true})"},
      {"null req comes back null",
       {R"({"cmd":"hello","req":null})"},
       {},
       R"({"req":null,"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.test.container","zone":"Corvantis","protocolOnly":true})"},
      {"object req comes back whole",
       {R"({"cmd":"reset","req":{"a":[1,2.5,"x"]}})"},
       {},
       R"({"req":{"a":[1,2.5,"x"]},"ok":false,"zoneReset":false,"protocolOnly":true})"},
      {"command names are case-sensitive",
       {R"({"cmd":"HELLO","req":2})"},
       {},
       R"({"req":2,"ok":false,"error":"unknown-cmd"})"},
      {"empty object", {R"({})"}, {}, R"({"ok":false,"error":"unknown-cmd"})"},
      {"cmd as a number",
       {R"({"cmd":1,"req":"r"})"},
       {},
       R"({"req":"r","ok":false,"error":"unknown-cmd"})"},
      {"zone of an unknown command sticks",
       {R"({"cmd":"nope","zone":"Other"})", R"({"cmd":"hello"})"},
       {},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.test.container","zone":"Other","protocolOnly":true})"},
      {"empty container changes nothing and skips the environment",
       {R"({"cmd":"hello","container":""})"},
       {{kContainerVariable, "iCloud.env"}},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.test.container","zone":"Corvantis","protocolOnly":true})"},
      {"container of the wrong type falls back to the environment",
       {R"({"cmd":"hello","container":5})"},
       {{kContainerVariable, "iCloud.env"}},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.env","zone":"Corvantis","protocolOnly":true})"},
      {"environment resets the container on every request",
       {R"({"cmd":"hello","container":"iCloud.req"})", R"({"cmd":"hello"})"},
       {{kContainerVariable, "iCloud.env"}},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.env","zone":"Corvantis","protocolOnly":true})"},
      {"request container sticks without the environment",
       {R"({"cmd":"hello","container":"iCloud.req"})", R"({"cmd":"hello"})"},
       {},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.req","zone":"Corvantis","protocolOnly":true})"},
      {"empty zone changes nothing",
       {R"({"cmd":"hello","zone":""})"},
       {},
       R"({"ok":true,"account":"protocolOnly","zoneReady":false,"container":"iCloud.test.container","zone":"Corvantis","protocolOnly":true})"},
      {"push counts unvalidated items",
       {R"({"cmd":"push","notes":[{},{"name":""}],"docs":[{"x":1}],"delete":["","a"]})"},
       {},
       R"({"ok":true,"saved":3,"deleted":2,"failed":[],"malformed":0,"protocolOnly":true})"},
      {"a list with a non-object is absent",
       {R"({"cmd":"push","notes":[{},3],"delete":["a",1]})"},
       {},
       R"({"ok":true,"saved":0,"deleted":0,"failed":[],"malformed":0,"protocolOnly":true})"},
      {"empty lists are lists",
       {R"({"cmd":"push","notes":[],"delete":[]})"},
       {},
       R"({"ok":true,"saved":0,"deleted":0,"failed":[],"malformed":0,"protocolOnly":true})"},
      {"pull in protocol-only mode",
       {R"({"cmd":"pull","dropToken":true,"req":7})"},
       {},
       R"({"req":7,"ok":true,"count":0,"hasMore":false,"incremental":false,"protocolOnly":true})"},
      {"confirm 1 is true",
       {R"({"cmd":"reset","confirm":1})"},
       {},
       R"({"ok":true,"zoneReset":true,"protocolOnly":true})"},
      {"confirm 1.0 is true",
       {R"({"cmd":"reset","confirm":1.0})"},
       {},
       R"({"ok":true,"zoneReset":true,"protocolOnly":true})"},
      {"confirm as a string is false",
       {R"({"cmd":"reset","confirm":"true"})"},
       {},
       R"({"ok":false,"zoneReset":false,"protocolOnly":true})"},
      {"confirm 2 is false",
       {R"({"cmd":"reset","confirm":2})"},
       {},
       R"({"ok":false,"zoneReset":false,"protocolOnly":true})"},
  };
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, LastReplyMatches) {
  const DispatchCase& c = GetParam();
  // Each row gets a new core, so an override that sticks within one row cannot leak into another.
  CoreHarness h(CoreMode::kProtocolOnly, kContainer);
  for (const auto& [name, value] : c.env) h.platform.setEnv(name, value);
  for (const auto& request : c.requests) h.core->handle(obj(request));
  // Each request is expected to give one reply. Waiting for the full number makes the last element
  // the answer to the last request.
  auto replies = h.sink.waitFor(c.requests.size());
  // This has to be an ASSERT: with no replies, going on to `back()` would read from an empty
  // vector.
  ASSERT_EQ(replies.size(), c.requests.size());
  EXPECT_EQ(replies.back(), obj(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Envelope, DispatchTest, ::testing::ValuesIn(dispatchCases()), CaseName());

// The core's state directory, as the folder of its token file shows it.
std::string stateDirOf(const CloudKitCore& core) {
  // The file name contains no separator, because tokenFileName replaces them, so the parent is the
  // state directory itself. A trailing slash would be lost here, so expected paths are written
  // without one.
  return std::filesystem::path(core.tokenFilePath()).parent_path().string();
}

TEST(DispatchOverrides, StateDirIsCreatedAndAnUncreatableOneIsStillAdopted) {
  CoreHarness h(CoreMode::kProtocolOnly);
  // Neither "x" nor "x/y" exists yet, so the core has to create the intermediate directory too.
  std::string nested = h.state.path() + "/x/y";
  h.core->handle(obj(R"({"cmd":"hello","stateDir":")" + nested + R"("})"));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(stateDirOf(*h.core), nested);
  // The kernel's /proc does not let directories be made in it, even by root, so creation fails
  // whoever runs the test.
  h.core->handle(obj(R"({"cmd":"hello","stateDir":"/proc/no/such/dir"})"));
  EXPECT_EQ(stateDirOf(*h.core), "/proc/no/such/dir");
  // The request whose directory could not be created is still answered.
  EXPECT_EQ(h.sink.waitFor(2).size(), 2u);
}

TEST(DispatchOverrides, StateDirFromTheEnvironmentAppliesPerRequest) {
  CoreHarness h(CoreMode::kProtocolOnly);
  // Set after the core was built, so the value can take effect only if the environment is read
  // when a request arrives.
  h.platform.setEnv(kStateDirVariable, h.state.path() + "/env");
  h.core->handle(obj(R"({"cmd":"hello","stateDir":")" + h.state.path() + R"(/req"})"));
  // A directory in the request wins over the variable, but only for that request: the next one
  // names none and goes back to ".../env".
  EXPECT_EQ(stateDirOf(*h.core), h.state.path() + "/req");
  h.core->handle(obj(R"({"cmd":"hello"})"));
  EXPECT_EQ(stateDirOf(*h.core), h.state.path() + "/env");
}

TEST(DispatchOverrides, EmptyStateDirAtConstructionFallsBackToTheSupportDirectory) {
  cloud::FakeCloud cloud;
  FakePlatform platform;
  // Shared by both command tables and declared ahead of the cores, so it is destroyed after them.
  SpillRegistry spills;
  TempDir support;
  platform.supportDir = support.path();
  // Built by hand instead of through the harness, because the empty directory has to be passed to
  // the constructor.
  CloudKitCore core("iCloud.c", "Corvantis", "", CoreMode::kProtocolOnly, commandTable(spills),
                    CoreServices{&cloud, &platform, &systemThreadStarter()});
  EXPECT_EQ(stateDirOf(core), support.path());
  // With no support directory to offer, the platform's temporary directory is next in line. A
  // second core is built because the fallback under test happens at construction.
  platform.supportDir = std::nullopt;
  platform.tmpDir = support.path() + "/tmp";
  CloudKitCore second("iCloud.c", "Corvantis", "", CoreMode::kProtocolOnly, commandTable(spills),
                      CoreServices{&cloud, &platform, &systemThreadStarter()});
  EXPECT_EQ(stateDirOf(second), support.path() + "/tmp");
}

TEST(DispatchContainer, ContainerChangeDropsTheCachedContainerAndZoneChangeKeepsIt) {
  CoreHarness h(CoreMode::kCloud);
  // A running total, since the sink is asked for all replies so far and not for new ones.
  size_t replies = 0;
  // A hello asks the current container for its account; its reply comes after.
  auto hello = [&](const std::string& overrides) {
    // The overrides are spliced in as raw JSON and need a leading comma: `,"zone":"Z2"` gives
    // `{"cmd":"hello","zone":"Z2"}`. An empty string leaves a plain hello.
    h.core->handle(obj(R"({"cmd":"hello")" + overrides + "}"));
    // Waiting here finishes one hello before the next changes the settings, and before the log of
    // created containers is read.
    EXPECT_EQ(h.sink.waitFor(++replies).size(), replies);
  };
  hello("");
  hello("");
  hello(R"(,"zone":"Z2")");
  // Three hellos, one of them with a new zone, have created a single container: the cached one was
  // used again.
  EXPECT_EQ(h.cloud.log().containersCreated, std::vector<std::string>{"iCloud.test.container"});
  // A different identifier makes the core create a second container. The earlier entry stays in
  // the log, so both are expected, in order.
  hello(R"(,"container":"iCloud.other")");
  EXPECT_EQ(h.cloud.log().containersCreated,
            (std::vector<std::string>{"iCloud.test.container", "iCloud.other"}));
}

TEST(DispatchSink, NoSinkDropsReplies) {
  CoreHarness h(CoreMode::kProtocolOnly);
  // Unhooks the harness's sink from the core; handling a request must cope with an empty callback.
  h.core->onLine = nullptr;
  h.core->handle(obj(R"({"cmd":"hello"})"));
  // No reply is due, so there is no count to wait for; the sink is left to settle and must still
  // be empty.
  EXPECT_TRUE(h.sink.settle().empty());
}

}  // namespace
}  // namespace ck::testing
