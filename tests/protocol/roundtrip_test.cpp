// Push on one helper, pull on another, both over one local cloud store: every
// field kind, inline content and a 50 MB attachment come back as pushed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/environment_names.h"
#include "base/json_write.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t kCeiling = 52'428'800;

// One device: its own state and temporary directories, the shared store.
struct Device {
  Device(const TempDir& root, const std::string& name)
      : state(root.file("state-" + name)), tmp(root.file("tmp-" + name)) {
    fs::create_directories(tmp);
  }
  std::map<std::string, std::optional<std::string>> env(const TempDir& root) const {
    return {{"HOME", root.path()},
            {"XDG_DATA_HOME", std::nullopt},
            {"TMPDIR", tmp},
            {kLocalStoreVariable, root.file("store")},
            {kStateDirVariable, state},
            {kLocalFaultsVariable, std::nullopt},
            {kContainerVariable, std::nullopt},
            {kProtocolOnlyVariable, std::nullopt}};
  }
  std::string state, tmp;
};

// Exactly `bytes` bytes of text with one-, two- and three-byte characters.
std::string bigContent(size_t bytes) {
  const std::string unit = "Line of a long note \"quoted\"\té €\n";
  std::string s;
  s.reserve(bytes);
  while (s.size() + unit.size() <= bytes) s += unit;
  s.append(bytes - s.size(), 'z');
  return s;
}

TEST(RoundTrip, PushOnOneHelperPullOnAnother) {
  TempDir root;
  Device a(root, "a"), b(root, "b");
  const std::string big = bigContent(kCeiling);

  HelperProcess pusher({}, a.env(root));
  pusher.write("{\"cmd\":\"hello\",\"req\":1}\n");
  Map hello = nextReply(pusher);
  ASSERT_EQ(hello.find("zoneReady") ? *hello.find("zoneReady") : Value(), Value(true))
      << writeJson(hello).value_or("");

  Map push = obj(R"({"cmd":"push","req":2,"delete":["never-existed"],"notes":[
      {"name":"inline","fields":{"title":"T \u00e9","content":"inline text","updatedAt":1700000000000,
         "pinned":true,"count":7,"ratio":1.5,"flag":0,"list":[1],"nested":{"a":1},"nothing":null}},
      {"name":"attached","fields":{"title":"Big","content":"stale inline","updatedAt":5,
         "assetUpdatedAt":6}}],
    "docs":[{"name":"doc","fields":{"title":"D","body":"x"},"contentAsset":"ignored on docs"}]})");
  push.find("notes")->asList()[1].asMap().set("contentAsset", big);
  pusher.write(*writeJson(push) + "\n");
  Map pushed = nextReply(pusher, 120s);
  EXPECT_EQ(pushed, obj(R"({"req":2,"ok":true,"saved":3,"deleted":1,"failed":[],"malformed":0})"))
      << writeJson(pushed).value_or("");
  EXPECT_TRUE(fs::is_empty(a.tmp)) << "spill files left after the reply";
  EXPECT_EQ(pusher.finish(), 0);

  HelperProcess puller({}, b.env(root));
  puller.write("{\"cmd\":\"pull\",\"req\":1}\n");
  std::map<std::string, Map> events;
  for (int i = 0; i < 3; ++i) {
    Map event = nextReply(puller, 120s);
    const Value* name = event.find("name");
    ASSERT_TRUE(name && name->isString()) << writeJson(event).value_or("");
    events[name->asString()] = std::move(event);
  }
  EXPECT_EQ(nextReply(puller),
            obj(R"({"req":1,"ok":true,"count":3,"hasMore":false,"incremental":false})"));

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
  Map rest = fields->asMap();
  const Value* content = rest.find("content");
  ASSERT_TRUE(content && content->isString());
  EXPECT_EQ(content->asString().size(), kCeiling);
  EXPECT_TRUE(content->asString() == big) << "attachment content differs";
  rest.erase("content");
  EXPECT_EQ(rest, obj(R"({"title":"Big","updatedAt":6})")) << writeJson(rest).value_or("");
  EXPECT_EQ(puller.finish(), 0);
}

}  // namespace
}  // namespace ck::testing
