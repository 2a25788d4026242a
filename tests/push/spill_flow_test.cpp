// Spill files of a push in cloud mode: present, private and complete while
// the batch runs; gone when the reply arrives, however the batch ended.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "push_test_support.h"
#include "support/core_harness.h"

namespace ck {
namespace {

using testing::CoreHarness;
using testing::message;

// Runs pushes through a CoreHarness and looks at its temporary directory at three moments: while
// the fake cloud holds the batch, when files are removed under it, and after the reply. What the
// cloud sees is gathered by the onModify hook that watchSpills installs. The hook and the test
// body share one vector, guarded by a mutex, and the test reads it once sink.waitFor(1) has
// returned.
struct SeenFile {
  std::string record;
  std::string path;
  int mode;
  std::string content;
};

// Looks at every spill file of the batch while the service holds it.
void watchSpills(CoreHarness& h, std::mutex& m, std::vector<SeenFile>& seen) {
  h.cloud.script().onModify = [&m, &seen](const cloud::ModifyRecordsOperation& op) {
    std::lock_guard lock(m);
    for (const auto& record : op.recordsToSave) {
      const auto* asset = record.get("contentAsset");
      // A record without an uploaded asset is passed over, which is why note "b" below adds no
      // entry.
      if (asset == nullptr || !std::holds_alternative<cloud::AssetUpload>(*asset)) continue;
      std::string path = std::get<cloud::AssetUpload>(*asset).sourceFile;
      // Mode and content must be read inside the hook, since the file is gone by the time the
      // reply can be checked.
      seen.push_back(
          {record.recordID().recordName, path, testing::modeOf(path), testing::contentsOf(path)});
    }
  };
}

TEST(PushSpill, FilesExistDuringTheBatchAndAreGoneAtTheReply) {
  struct Row {
    const char* label;
    std::function<void(cloud::FakeScript&)> script;
  };
  const Row rows[] = {
      {"batch succeeds", [](cloud::FakeScript&) {}},
      {"a spilled record fails to save",
       [](cloud::FakeScript& s) { s.saveErrors.emplace("a", cloud::makeCloudError(16, "Gone.")); }},
      {"the batch fails as a whole",
       [](cloud::FakeScript& s) { s.modifyFinalError = cloud::makeCloudError(4, "Down."); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CoreHarness h;
    std::mutex m;
    std::vector<SeenFile> seen;
    watchSpills(h, m, seen);
    row.script(h.cloud.script());
    h.core->handle(message(R"({"cmd":"push","req":1,"notes":[
        {"name":"a","fields":{"content":"inline"},"contentAsset":"first body \u00e9"},
        {"name":"b","fields":{"content":"stays inline"}},
        {"name":"c","fields":{},"contentAsset":""}]})"));
    h.sink.waitFor(1);
    std::lock_guard lock(m);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].record, "a");
    EXPECT_EQ(seen[0].content, "first body é");
    EXPECT_EQ(seen[1].record, "c");
    EXPECT_EQ(seen[1].content, "");
    for (const SeenFile& f : seen) {
      EXPECT_EQ(f.mode, 0600) << f.path;
      EXPECT_EQ(std::filesystem::path(f.path).parent_path().string(), h.tmp.path());
    }
    EXPECT_TRUE(testing::filesIn(h.tmp.path()).empty()) << "spill files left after the reply";
  }
}

TEST(PushSpill, ExitDuringTheBatchRemovesItsFiles) {
  CoreHarness h;
  // Held before the push is handled, so the batch cannot end and take its file away before the
  // count below.
  h.cloud.holdOperations();
  h.core->handle(
      message(R"({"cmd":"push","notes":[{"name":"a","fields":{},"contentAsset":"x"}]})"));
  ASSERT_EQ(testing::spillFilesIn(h.tmp.path()).size(), 1u);
  h.spills.removeAll();
  EXPECT_TRUE(testing::filesIn(h.tmp.path()).empty());
  h.cloud.releaseOperations();
  // The push still answers once, although its file vanished while the operation was held.
  EXPECT_EQ(h.sink.waitFor(1).size(), 1u);
}

TEST(PushSpill, RefusedHugeContentWritesNothingAndTheRestIsSent) {
  CoreHarness h;
  Map request = message(R"({"cmd":"push","req":1,"notes":[{"name":"a","fields":{}}]})");
  Map huge = message(R"({"name":"big","fields":{}})");
  // Set on the map directly, which spares the parser a 60 MB text.
  huge.set("contentAsset", std::string(60'000'000, 'x'));
  request.find("notes")->asList().push_back(std::move(huge));
  h.cloud.script().onModify = [&h](const cloud::ModifyRecordsOperation&) {
    EXPECT_TRUE(testing::filesIn(h.tmp.path()).empty());
  };
  h.core->handle(std::move(request));
  Map got = h.sink.waitFor(1).at(0);
  // Index 1 is the zero-based place of "big" in the notes; "a" is still saved.
  EXPECT_EQ(got, message(R"({"req":1,"ok":true,"saved":1,"deleted":0,"failed":[],"malformed":1,
      "malformedItems":[{"list":"notes","index":1,"name":"big","reason":"asset-too-large"}]})"))
      << testing::text(got);
}

}  // namespace
}  // namespace ck
