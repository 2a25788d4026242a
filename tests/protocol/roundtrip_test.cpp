// Two devices over one cloud, on each backend: every field kind, inline
// content and a 50 MB attachment pushed on one come back on the other, and a
// reset on one empties the zone for both.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/json_write.h"
#include "support/backend_env.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// This equals 50 * 1024 * 1024. The test sends and expects content of exactly this size, so a text
// cut or grown by one byte fails the size check.
constexpr size_t kCeiling = 52'428'800;

// Exactly `bytes` bytes of text with one-, two- and three-byte characters.
std::string bigContent(size_t bytes) {
  // The unit takes 36 bytes, since é needs two and € three. The quotes, tab and newline must be
  // escaped in JSON, so the text takes more room in a message than its own byte count.
  const std::string unit = "Line of a long note \"quoted\"\té €\n";
  std::string s;
  s.reserve(bytes);
  while (s.size() + unit.size() <= bytes) s += unit;
  // The padding is plain ASCII because cutting a unit short could split é or € and leave invalid
  // UTF-8. For kCeiling, 1,456,355 units give 52,428,780 bytes and 20 letters z fill the rest.
  s.append(bytes - s.size(), 'z');
  return s;
}

class RoundTrip : public ::testing::TestWithParam<Backend> {
 protected:
  BackendEnv cloud{GetParam()};
};

// Runs hello on a new helper and checks that the zone is ready: pushes wait for it.
void expectZoneReady(HelperProcess& helper) {
  helper.write("{\"cmd\":\"hello\",\"req\":1}\n");
  // This uses up reply 1, so callers go on with req 2.
  Map hello = nextReply(helper, 60s);
  // A missing key is compared as a default Value, so it fails the check instead of dereferencing
  // null.
  EXPECT_EQ(hello.find("zoneReady") ? *hello.find("zoneReady") : Value(), Value(true))
      << text(hello);
}

TEST_P(RoundTrip, PushOnOneHelperPullOnAnother) {
  const std::string big = bigContent(kCeiling);

  HelperProcess pusher({}, cloud.env());
  expectZoneReady(pusher);
  // The EXPECT inside expectZoneReady does not stop its caller. This line ends the test before a
  // large push is sent to a zone that is not ready.
  ASSERT_FALSE(::testing::Test::HasFailure());

  Map push = obj(R"({"cmd":"push","req":2,"delete":["never-existed"],"notes":[
      {"name":"inline","fields":{"title":"T \u00e9","content":"inline text","updatedAt":1700000000000,
         "pinned":true,"count":7,"ratio":1.5,"flag":0,"list":[1],"nested":{"a":1},"nothing":null}},
      {"name":"attached","fields":{"title":"Big","content":"stale inline","updatedAt":5,
         "assetUpdatedAt":6}}],
    "docs":[{"name":"doc","fields":{"title":"D","body":"x"},"contentAsset":"ignored on docs"}]})");
  // The big text is set on the parsed map, in the second note, "attached". writeJson then does all
  // the escaping, and the literal above stays readable.
  push.find("notes")->asList()[1].asMap().set("contentAsset", big);
  pusher.write(*writeJson(push) + "\n");
  Map pushed = nextReply(pusher, 120s);
  // Saved counts the two notes and the doc together. Deleting a name that never existed still
  // counts as one deletion, not as a failure.
  EXPECT_EQ(pushed, obj(R"({"req":2,"ok":true,"saved":3,"deleted":1,"failed":[],"malformed":0,
                             "malformedItems":[]})"))
      << writeJson(pushed).value_or("");
  // This runs while the pusher is still alive, so it shows that the files are gone by the time of
  // the reply and not just after exit.
  EXPECT_TRUE(fs::is_empty(cloud.tmpDir())) << "spill files left after the reply";
  EXPECT_EQ(pusher.finish(), 0);

  HelperProcess puller({}, cloud.env("-b"));
  puller.write("{\"cmd\":\"pull\",\"req\":1}\n");
  std::map<std::string, Map> events;
  // Events are keyed by name, so their order does not matter. A name sent twice would leave
  // another one missing, and the comparisons below would then see an empty map.
  for (int i = 0; i < 3; ++i) {
    Map event = nextReply(puller, 120s);
    const Value* name = event.find("name");
    ASSERT_TRUE(name && name->isString()) << writeJson(event).value_or("");
    // `name` points into `event`. That works because std::move is only a cast, and the key is read
    // before the assignment takes the contents.
    events[name->asString()] = std::move(event);
  }
  EXPECT_EQ(nextReply(puller),
            obj(R"({"req":1,"ok":true,"count":3,"hasMore":false,"incremental":false})"));

  // Not every field returns as it was sent: flag 0 comes back as false, and the list, the nested
  // object and the null are absent.
  EXPECT_EQ(events["inline"], obj(R"({"req":1,"kind":"note","name":"inline","fields":{
      "title":"T \u00e9","content":"inline text","updatedAt":1700000000000,
      "pinned":true,"count":7,"ratio":1.5,"flag":false}})"))
      << writeJson(events["inline"]).value_or("");
  EXPECT_EQ(events["doc"],
            obj(R"({"req":1,"kind":"doc","name":"doc","fields":{"title":"D","body":"x"}})"))
      << writeJson(events["doc"]).value_or("");

  // The attachment's text replaces the inline one, with the attachment's time stamp.
  Map& attached = events["attached"];
  EXPECT_EQ(attached.find("kind") ? *attached.find("kind") : Value(), Value("note"));
  const Value* fields = attached.find("fields");
  ASSERT_TRUE(fields && fields->isMap());
  // The content is checked and erased on a copy, so that the few remaining fields can be compared
  // as a whole and printed if they differ.
  Map rest = fields->asMap();
  const Value* content = rest.find("content");
  ASSERT_TRUE(content && content->isString());
  EXPECT_EQ(content->asString().size(), kCeiling);
  // EXPECT_EQ would print both huge texts on a mismatch, while this prints one short message.
  EXPECT_TRUE(content->asString() == big) << "attachment content differs";
  rest.erase("content");
  EXPECT_EQ(rest, obj(R"({"title":"Big","updatedAt":6})")) << writeJson(rest).value_or("");
  EXPECT_EQ(puller.finish(), 0);
}

// Reads a pull's events up to its summary, which it returns; `names` gets the events' names.
Map pullSummary(HelperProcess& helper, std::set<std::string>* names = nullptr) {
  for (;;) {
    Map message = nextReply(helper, 60s);
    const Value* name = message.find("name");
    // A message with "ok", or without a string name, ends the loop. An error reply is therefore
    // returned to the caller like a summary.
    if (!name || !name->isString() || message.contains("ok")) return message;
    if (names) names->insert(name->asString());
  }
}

TEST_P(RoundTrip, ResetOnOneDeviceEmptiesTheZoneAndExpiresTheOthersToken) {
  HelperProcess a({}, cloud.env());
  expectZoneReady(a);
  a.write(R"({"cmd":"push","req":2,"notes":[{"name":"n1","fields":{"title":"one"}},)"
          R"({"name":"n2","fields":{"title":"two"}}]})"
          "\n");
  Map pushed = nextReply(a, 60s);
  ASSERT_EQ(pushed.find("saved") ? *pushed.find("saved") : Value(), Value(2)) << text(pushed);

  HelperProcess b({}, cloud.env("-b"));
  b.write("{\"cmd\":\"pull\",\"req\":1}\n");
  std::set<std::string> names;
  // This first pull also leaves device b with the change token that the reset later makes stale.
  EXPECT_EQ(pullSummary(b, &names),
            obj(R"({"req":1,"ok":true,"count":2,"hasMore":false,"incremental":false})"));
  EXPECT_EQ(names, (std::set<std::string>{"n1", "n2"}));

  a.write("{\"cmd\":\"reset\",\"confirm\":true,\"req\":3}\n");
  Map reset = nextReply(a, 60s);
  EXPECT_EQ(reset.find("ok") ? *reset.find("ok") : Value(), Value(true)) << text(reset);

  // The token from before the reset is refused once, then forgotten.
  b.write("{\"cmd\":\"pull\",\"req\":2}\n");
  Map expired = pullSummary(b);
  EXPECT_EQ(expired.find("error") ? *expired.find("error") : Value(), Value("change-token-expired"))
      << text(expired);
  b.write("{\"cmd\":\"pull\",\"req\":3}\n");
  // Count 0 with incremental false shows a fresh full pull of an empty zone. Had b kept the old
  // token, this pull would be refused like the one before.
  EXPECT_EQ(pullSummary(b),
            obj(R"({"req":3,"ok":true,"count":0,"hasMore":false,"incremental":false})"));
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(, RoundTrip, kBothBackends, BackendRowName());

}  // namespace
}  // namespace ck::testing
