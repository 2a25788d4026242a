// makeRecord and the conversion of push items into records, with the spill
// of a note's `contentAsset` to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "push/item_conversion.h"
#include "push/spill_list.h"
#include "push/spill_registry.h"
#include "push_test_support.h"
#include "support/core_harness.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using cloud::Asset;
using cloud::FieldValue;
using testing::contentsOf;
using testing::filesIn;
using testing::spillFilesIn;

constexpr int64_t kCeiling = 52'428'800;
const cloud::ZoneID kZone{"Corvantis", cloud::kCurrentUserDefaultName};

TEST(MakeRecord, ConvertsEachFieldValueByTheTable) {
  struct Row {
    const char* label;
    Value input;
    std::optional<FieldValue> stored;  // nothing: the key stays unset
  };
  const Row rows[] = {
      {"string", "text", FieldValue(std::string("text"))},
      {"empty string", "", FieldValue(std::string())},
      {"true", true, FieldValue(true)},
      {"false", false, FieldValue(false)},
      {"integer 0", 0, FieldValue(false)},
      {"integer 1", 1, FieldValue(true)},
      {"double 0.0", 0.0, FieldValue(false)},
      {"double 1.0", 1.0, FieldValue(true)},
      {"integer 2", 2, FieldValue(int64_t{2})},
      {"integer -1", -1, FieldValue(int64_t{-1})},
      {"largest integer", std::numeric_limits<int64_t>::max(),
       FieldValue(std::numeric_limits<int64_t>::max())},
      {"integer above the signed range", NumberText{"9223372036854775808"},
       FieldValue(9223372036854775808.0)},
      {"integer of 30 digits", NumberText{"-123456789012345678901234567890"},
       FieldValue(-123456789012345678901234567890.0)},
      {"number beyond the double range", NumberText{"1e400"}, std::nullopt},
      {"double 1.5", 1.5, FieldValue(1.5)},
      {"double 2.0 stays a double", 2.0, FieldValue(2.0)},
      {"null", nullptr, std::nullopt},
      {"list", List{Value(1)}, std::nullopt},
      {"empty list", List{}, std::nullopt},
      {"object", Map{{"a", 1}}, std::nullopt},
  };
  testing::CoreHarness h;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto record = h.core->makeRecord("Note", "n", Map{{"k", row.input}});
    ASSERT_TRUE(record.has_value());
    if (row.stored) {
      ASSERT_NE(record->get("k"), nullptr);
      EXPECT_EQ(*record->get("k"), *row.stored);
    } else {
      // Not even cleared: a cleared key would wipe the server's value on save.
      EXPECT_TRUE(record->changes().empty());
    }
  }
}

TEST(MakeRecord, NamesTheRecordInTheCurrentZoneUnchanged) {
  testing::CoreHarness h;
  h.core->setZoneName("Elsewhere");
  auto record = h.core->makeRecord("Doc", " Mixed Case ", Map{});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->recordType(), "Doc");
  EXPECT_EQ(record->recordID(),
            (cloud::RecordID{" Mixed Case ", {"Elsewhere", cloud::kCurrentUserDefaultName}}));
  EXPECT_TRUE(record->changes().empty());

  EXPECT_FALSE(h.core->makeRecord("Note", "", Map{{"k", "v"}}).has_value());
}

TEST(MakeRecord, KeepsMixedFieldsThatConvertAndDropsTheRest) {
  testing::CoreHarness h;
  auto record = h.core->makeRecord(
      "Note", "n", testing::message(R"({"s":"a","b":true,"n":3,"l":[1],"o":{"x":1},"z":null})"));
  ASSERT_TRUE(record.has_value());
  auto keys = record->allKeys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "n", "s"}));
  EXPECT_EQ(record->changes().size(), 3u);
}

// Field changes of a record by key; an Asset without a path stands for "the
// spill file of this item".
using Changes = std::vector<std::pair<std::string, std::optional<FieldValue>>>;

Changes sortedChanges(Changes changes) {
  std::sort(changes.begin(), changes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return changes;
}

struct ItemRow {
  std::string label;
  std::function<Map()> item;
  bool doc = false;
  bool accepted = true;
  Changes changes = {};
  // The expected spill file's content when the item spills.
  std::function<std::string()> spilled = nullptr;
};

Map note(const std::string& json) { return testing::message(json); }

Map noteWithContent(std::string content) {
  Map item = note(R"({"name":"n","fields":{}})");
  item.set("contentAsset", std::move(content));
  return item;
}

std::string repeated(const std::string& unit, size_t times) {
  std::string s = unit;
  s.reserve(unit.size() * times);
  while (s.size() * 2 <= unit.size() * times) s += s;
  s.append(s, 0, unit.size() * times - s.size());
  return s;
}

const FieldValue kSpillAsset = Asset{};

std::vector<ItemRow> itemRows() {
  return {
      {"empty fields give a record without fields",
       [] { return note(R"({"name":"n","fields":{}})"); }},
      {"name missing", [] { return note(R"({"fields":{}})"); }, false, false},
      {"name a number", [] { return note(R"({"name":7,"fields":{}})"); }, false, false},
      {"name empty", [] { return note(R"({"name":"","fields":{}})"); }, false, false},
      {"fields missing", [] { return note(R"({"name":"n"})"); }, false, false},
      {"fields a list", [] { return note(R"({"name":"n","fields":[]})"); }, false, false},
      {"doc with an empty name", [] { return note(R"({"name":"","fields":{}})"); }, true, false},
      {"doc with fields a string", [] { return note(R"({"name":"d","fields":"x"})"); }, true,
       false},
      {"fields of every kind",
       [] {
         return note(R"({"name":"n","fields":{"s":"a","b":true,"n":3,"l":[],"o":{},"z":null}})");
       },
       false,
       true,
       {{"b", FieldValue(true)},
        {"n", FieldValue(int64_t{3})},
        {"s", FieldValue(std::string("a"))}}},
      {"contentAsset replaces inline content",
       [] { return note(R"({"name":"n","fields":{"content":"inline"},"contentAsset":"body"})"); },
       false,
       true,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string("body"); }},
      {"empty contentAsset spills an empty file",
       [] { return noteWithContent(""); },
       false,
       true,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string(); }},
      {"contentAsset a number leaves inline content",
       [] { return note(R"({"name":"n","fields":{"content":"inline"},"contentAsset":5})"); },
       false,
       true,
       {{"content", FieldValue(std::string("inline"))}}},
      {"doc never spills", [] { return note(R"({"name":"d","fields":{},"contentAsset":"body"})"); },
       true, true},
      {"contentAsset inside fields is an ordinary field",
       [] { return note(R"({"name":"n","fields":{"contentAsset":"as field"}})"); },
       false,
       true,
       {{"contentAsset", FieldValue(std::string("as field"))}}},
      {"a spill replaces a contentAsset field",
       [] {
         return note(R"({"name":"n","fields":{"contentAsset":"as field"},"contentAsset":"body"})");
       },
       false,
       true,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string("body"); }},
      {"content of exactly the ceiling",
       [] { return noteWithContent(std::string(kCeiling, 'x')); },
       false,
       true,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string(kCeiling, 'x'); }},
      {"one byte over the ceiling", [] { return noteWithContent(std::string(kCeiling + 1, 'x')); },
       false, false},
      {"ceiling counts UTF-8 bytes: 20,000,000 three-byte characters",
       [] { return noteWithContent(repeated("€", 20'000'000)); }, false, false},
      {"content that is not UTF-8", [] { return noteWithContent("ab\xFF"); }, false, false},
  };
}

TEST(ItemConversion, OneItemByTheRules) {
  for (const ItemRow& row : itemRows()) {
    SCOPED_TRACE(row.label);
    testing::TempDir tmp;
    SpillRegistry registry;
    SpillList spills(registry);
    std::vector<Map> items{row.item()};
    std::string name = items[0].find("name") && items[0].find("name")->isString()
                           ? items[0].find("name")->asString()
                           : "";
    std::optional<std::vector<Map>> notes, docs;
    (row.doc ? docs : notes) = std::move(items);

    ConvertedItems out = convertItems(std::move(notes), std::move(docs), kZone,
                                      SpillTarget{tmp.path(), kCeiling, spills});

    if (!row.accepted) {
      EXPECT_TRUE(out.records.empty());
      EXPECT_EQ(out.malformed, 1);
      EXPECT_TRUE(spills.paths().empty());
      EXPECT_TRUE(filesIn(tmp.path()).empty()) << "no file may be left for a refused item";
      continue;
    }
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.malformed, 0);
    const cloud::Record& record = out.records[0];
    EXPECT_EQ(record.recordType(), row.doc ? "Doc" : "Note");
    EXPECT_EQ(record.recordID(), (cloud::RecordID{name, kZone}));

    Changes expected = row.changes;
    if (row.spilled) {
      ASSERT_EQ(spills.paths().size(), 1u);
      const std::string& path = spills.paths()[0];
      for (auto& [key, value] : expected)
        if (value == kSpillAsset) value = Asset{path};
      EXPECT_EQ(spillFilesIn(tmp.path()).size(), 1u) << "only the spill file itself";
      EXPECT_TRUE(contentsOf(path) == row.spilled()) << "spill file content differs";
    } else {
      EXPECT_TRUE(spills.paths().empty());
      EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
    EXPECT_EQ(sortedChanges(record.changes()), sortedChanges(expected));
    spills.removeFiles();
  }
}

TEST(ItemConversion, KeepsRequestOrderAroundMalformedItems) {
  testing::TempDir tmp;
  SpillRegistry registry;
  SpillList spills(registry);
  std::vector<Map> notes{note(R"({"name":"n1","fields":{}})"), note(R"({"name":"","fields":{}})"),
                         note(R"({"name":"n2","fields":{},"contentAsset":"b"})")};
  std::vector<Map> docs{note(R"({"name":"d1","fields":{}})"), note(R"({"fields":{}})")};
  ConvertedItems out = convertItems(std::move(notes), std::move(docs), kZone,
                                    SpillTarget{tmp.path(), kCeiling, spills});
  std::vector<std::string> names;
  for (const auto& r : out.records) names.push_back(r.recordType() + ":" + r.recordID().recordName);
  EXPECT_EQ(names, (std::vector<std::string>{"Note:n1", "Note:n2", "Doc:d1"}));
  EXPECT_EQ(out.malformed, 2);
  spills.removeFiles();
}

TEST(ItemConversion, UnwritableSpillDirectoryRefusesTheNoteOnly) {
  testing::TempDir tmp;
  SpillRegistry registry;
  SpillList spills(registry);
  std::vector<Map> notes{note(R"({"name":"a","fields":{},"contentAsset":"text"})"),
                         note(R"({"name":"b","fields":{}})")};
  ConvertedItems out = convertItems(std::move(notes), std::nullopt, kZone,
                                    SpillTarget{tmp.file("missing"), kCeiling, spills});
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0].recordID().recordName, "b");
  EXPECT_EQ(out.malformed, 1);
  EXPECT_TRUE(spills.paths().empty());
}

// A push's spill directory, its list of spill files and the process's registry.
class SpillFile : public ::testing::Test {
 protected:
  void spillNotes(std::vector<Map> notes) {
    convertItems(std::move(notes), std::nullopt, kZone, SpillTarget{tmp.path(), kCeiling, spills});
  }

  testing::TempDir tmp;
  SpillRegistry registry;
  SpillList spills{registry};
};

TEST_F(SpillFile, IsPrivateAndNamedWithAnUpperCaseUUID) {
  spillNotes({noteWithContent("one"), noteWithContent("two")});
  ASSERT_EQ(spills.paths().size(), 2u);
  const std::regex name(
      "cv-ck-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.txt");
  for (const std::string& path : spills.paths()) {
    std::filesystem::path p(path);
    EXPECT_EQ(p.parent_path().string(), tmp.path());
    EXPECT_TRUE(std::regex_match(p.filename().string(), name)) << p.filename();
    EXPECT_EQ(testing::modeOf(path), 0600);
  }
  EXPECT_NE(spills.paths()[0], spills.paths()[1]);
  EXPECT_EQ(contentsOf(spills.paths()[1]), "two");

  spills.removeFiles();
  EXPECT_TRUE(spills.paths().empty());
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

// A push queued behind others keeps its spill files a while: they must not
// cost a descriptor each, or a few large pushes would run the helper out.
TEST_F(SpillFile, NotesInFlightHoldNoDescriptorEach) {
  auto openDescriptors = [] {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(begin(entries), end(entries));
  };
  const auto before = openDescriptors();
  spillNotes(std::vector<Map>(300, noteWithContent("text")));
  ASSERT_EQ(spills.paths().size(), 300u);
  EXPECT_LE(openDescriptors(), before + 1) << "one owner file at most";
  spills.removeFiles();
  EXPECT_TRUE(filesIn(tmp.path()).empty()) << "the owner file goes with the last spill file";
}

TEST_F(SpillFile, RegistryRemovesFilesOfAPushStillInFlight) {
  spillNotes({noteWithContent("private")});
  ASSERT_EQ(spillFilesIn(tmp.path()).size(), 1u);
  registry.removeAll();  // the process's way out
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

TEST_F(SpillFile, RegistryForgetsFilesTheirPushRemoved) {
  spillNotes({noteWithContent("old")});
  std::string path = spills.paths().at(0);
  spills.removeFiles();
  // Another file that comes to carry the same name later is not the registry's.
  { std::ofstream(path) << "someone else's"; }
  registry.removeAll();
  EXPECT_EQ(contentsOf(path), "someone else's");
}

}  // namespace
}  // namespace ck
