// buildRecord and the conversion of push items into records, with the spill
// of a note's `contentAsset` to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "push/item_conversion.h"
#include "push/record_builder.h"
#include "push/spill_list.h"
#include "push/spill_registry.h"
#include "push_test_support.h"
#include "support/core_harness.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using cloud::AssetUpload;
using cloud::FieldValue;
using testing::contentsOf;
using testing::filesIn;
using testing::spillFilesIn;

// The limit in bytes, 50 * 1024 * 1024. It is inclusive: the rows below accept content of exactly
// this size and refuse one byte more.
constexpr int64_t kCeiling = 52'428'800;
const cloud::ZoneID kZone{"Corvantis", cloud::kCurrentUserDefaultName};

// Each row converts a one-key map, so the record holds either that key's stored value or no change
// at all.
TEST(BuildRecord, ConvertsEachFieldValueByTheTable) {
  struct Row {
    const char* label;
    Value input;
    std::optional<FieldValue> stored;  // nothing: the key stays unset
  };
  // What decides a row is the number's value as well as its type. 0 and 0.0 both become false, and
  // 1 and 1.0 both become true. 2 stays an integer while 2.0 stays a double. 9223372036854775808
  // is one above the int64_t maximum, so it is kept as a double. 1e400 is past the largest double,
  // about 1.8e308, so the key is left unset.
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
  for (const Row& row : rows) {
    // All rows share the same assertions, so the label is what tells in a failure message which
    // row it was.
    SCOPED_TRACE(row.label);
    auto record = buildRecord("Note", "n", Map{{"k", row.input}}, kZone);
    ASSERT_TRUE(record.has_value());
    if (row.stored) {
      // This has to stop the test on a null pointer, because the next line dereferences it.
      ASSERT_NE(record->get("k"), nullptr);
      EXPECT_EQ(*record->get("k"), *row.stored);
    } else {
      // Not even cleared: a cleared key would wipe the server's value on save.
      EXPECT_TRUE(record->changes().empty());
    }
  }
}

TEST(BuildRecord, NamesTheRecordInTheCurrentZoneUnchanged) {
  // A zone other than kZone, so that a record built for a fixed zone would not pass.
  const cloud::ZoneID elsewhere{"Elsewhere", cloud::kCurrentUserDefaultName};
  // The outer spaces and mixed case in the name would show up any trimming or case folding.
  auto record = buildRecord("Doc", " Mixed Case ", Map{}, elsewhere);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->recordType(), "Doc");
  EXPECT_EQ(record->recordID(), (cloud::RecordID{" Mixed Case ", elsewhere}));
  EXPECT_TRUE(record->changes().empty());

  // An empty name gives no record at all, even though the field itself would convert.
  EXPECT_FALSE(buildRecord("Note", "", Map{{"k", "v"}}, elsewhere).has_value());

  // The current zone is the one the push request names.
  testing::CoreHarness h;
  h.core->handle(testing::message(
      R"({"cmd":"push","req":1,"zone":"Elsewhere","docs":[{"name":" Mixed Case ","fields":{}}]})"));
  // Wait for the answer before reading the cloud's log, so that the push has been handled by the
  // time its modifies are counted.
  ASSERT_EQ(h.sink.waitFor(1).size(), 1u);
  auto modifies = h.cloud.log().modifies;
  ASSERT_EQ(modifies.size(), 1u);
  ASSERT_EQ(modifies[0].recordsToSave.size(), 1u);
  // The same name and zone sent as a request must give the ID that the direct call gave, which
  // ties the request's "zone" to the zone passed to buildRecord.
  EXPECT_EQ(modifies[0].recordsToSave[0].recordID(), record->recordID());
}

TEST(BuildRecord, KeepsMixedFieldsThatConvertAndDropsTheRest) {
  auto record = buildRecord(
      "Note", "n", testing::message(R"({"s":"a","b":true,"n":3,"l":[1],"o":{"x":1},"z":null})"),
      kZone);
  ASSERT_TRUE(record.has_value());
  // Collects only keys that carry a value. A cleared key is present in changes() with an empty
  // optional and is skipped here, which is why the total is checked separately below.
  std::vector<std::string> keys;
  for (const auto& [key, value] : record->changes())
    if (value) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "n", "s"}));
  // Three changes in total, the same number as the keys with values, so "l", "o" and "z" are
  // absent and not listed as cleared.
  EXPECT_EQ(record->changes().size(), 3u);
}

// Field changes of a record by key; an upload without a source file stands
// for "the spill file of this item".
using Changes = std::vector<std::pair<std::string, std::optional<FieldValue>>>;

// Puts changes in key order so that two lists can be compared without relying on the order in
// which a record reports them. It works on its own copy, so the caller's list keeps its order.
Changes sortedChanges(Changes changes) {
  std::sort(changes.begin(), changes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return changes;
}

enum class ItemList { kNotes, kDocs };
enum class Verdict { kAccepted, kRefused };

// One item and what its conversion must give. The defaults describe an accepted note with no field
// changes, so a row spells out only what differs from that.
struct ItemRow {
  std::string label;
  // A function and not a finished map, so a row's content, which can be over 50 MB, is built when
  // its turn comes and not for the whole table at once.
  std::function<Map()> item;
  ItemList list = ItemList::kNotes;
  Verdict verdict = Verdict::kAccepted;
  // An empty optional means the key must be cleared on the record, which is different from the key
  // not being mentioned.
  Changes changes = {};
  // The expected spill file's content when the item spills.
  std::function<std::string()> spilled = nullptr;
  // The reason word of a refused item.
  std::string reason = {};
};

Map note(const std::string& json) { return testing::message(json); }

// The content is set on the map directly and does not pass through the JSON parser. Text that
// failed to parse would turn the whole item into an empty map, and the row would then be refused
// for its missing name instead of its content.
Map noteWithContent(std::string content) {
  Map item = note(R"({"name":"n","fields":{}})");
  item.set("contentAsset", std::move(content));
  return item;
}

// Builds the string by doubling, then tops it up from its own start. With a 3-byte unit and 5
// times the size goes 3, 6, 12, stops because 24 exceeds 15, and the last 3 bytes are appended.
// The unit must not be empty and `times` must be at least 1, or the loop or the subtraction below
// does not work out.
std::string repeated(const std::string& unit, size_t times) {
  std::string s = unit;
  s.reserve(unit.size() * times);
  while (s.size() * 2 <= unit.size() * times) s += s;
  // The string is whole units at this point and the missing length is a multiple of the unit, so
  // copying a prefix never cuts a multi-byte character.
  s.append(s, 0, unit.size() * times - s.size());
  return s;
}

// A placeholder without a path. Spill file names are not known until conversion, so
// OneItemByTheRules swaps in the real path before it compares.
const FieldValue kSpillAsset = AssetUpload{};

// Refused rows fill in the members by position: no changes, no spilled content, then the reason.
// Rows that spill also expect "content" to be cleared, so the record does not keep an inline body
// beside the file. The "€" row holds 20,000,000 characters, below the ceiling as a character
// count, but 60,000,000 bytes, which is above it.
std::vector<ItemRow> itemRows() {
  return {
      {"empty fields give a record without fields",
       [] { return note(R"({"name":"n","fields":{}})"); }},
      {"name missing",
       [] { return note(R"({"fields":{}})"); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "no-name"},
      {"name a number",
       [] { return note(R"({"name":7,"fields":{}})"); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "no-name"},
      {"name empty",
       [] { return note(R"({"name":"","fields":{}})"); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "no-name"},
      {"fields missing",
       [] { return note(R"({"name":"n"})"); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "no-fields"},
      {"fields a list",
       [] { return note(R"({"name":"n","fields":[]})"); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "no-fields"},
      {"doc with an empty name",
       [] { return note(R"({"name":"","fields":{}})"); },
       ItemList::kDocs,
       Verdict::kRefused,
       {},
       nullptr,
       "no-name"},
      {"doc with fields a string",
       [] { return note(R"({"name":"d","fields":"x"})"); },
       ItemList::kDocs,
       Verdict::kRefused,
       {},
       nullptr,
       "no-fields"},
      {"fields of every kind",
       [] {
         // Empty lists and objects are dropped just like null, which leaves three expected changes
         // from six fields.
         return note(R"({"name":"n","fields":{"s":"a","b":true,"n":3,"l":[],"o":{},"z":null}})");
       },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"b", FieldValue(true)},
        {"n", FieldValue(int64_t{3})},
        {"s", FieldValue(std::string("a"))}}},
      {"contentAsset replaces inline content",
       [] { return note(R"({"name":"n","fields":{"content":"inline"},"contentAsset":"body"})"); },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string("body"); }},
      {"empty contentAsset spills an empty file",
       [] { return noteWithContent(""); },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string(); }},
      {"contentAsset a number leaves inline content",
       [] { return note(R"({"name":"n","fields":{"content":"inline"},"contentAsset":5})"); },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"content", FieldValue(std::string("inline"))}}},
      {"doc never spills", [] { return note(R"({"name":"d","fields":{},"contentAsset":"body"})"); },
       ItemList::kDocs, Verdict::kAccepted},
      {"contentAsset inside fields is an ordinary field",
       [] { return note(R"({"name":"n","fields":{"contentAsset":"as field"}})"); },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"contentAsset", FieldValue(std::string("as field"))}}},
      {"a spill replaces a contentAsset field",
       [] {
         // Both sources want the same key. The record must end up with one "contentAsset" change,
         // the upload, and not the string from the fields.
         return note(R"({"name":"n","fields":{"contentAsset":"as field"},"contentAsset":"body"})");
       },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string("body"); }},
      {"content of exactly the ceiling",
       [] { return noteWithContent(std::string(kCeiling, 'x')); },
       ItemList::kNotes,
       Verdict::kAccepted,
       {{"content", std::nullopt}, {"contentAsset", kSpillAsset}},
       [] { return std::string(kCeiling, 'x'); }},
      {"one byte over the ceiling",
       [] { return noteWithContent(std::string(kCeiling + 1, 'x')); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "asset-too-large"},
      {"ceiling counts UTF-8 bytes: 20,000,000 three-byte characters",
       [] { return noteWithContent(repeated("€", 20'000'000)); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "asset-too-large"},
      {"content that is not UTF-8",
       [] { return noteWithContent("ab\xFF"); },
       ItemList::kNotes,
       Verdict::kRefused,
       {},
       nullptr,
       "asset-not-utf8"},
  };
}

// Each row gets its own directory, registry and list, so files seen in the directory can only come
// from that row.
TEST(ItemConversion, OneItemByTheRules) {
  for (const ItemRow& row : itemRows()) {
    SCOPED_TRACE(row.label);
    testing::TempDir tmp;
    SpillRegistry registry;
    SpillList spills(registry);
    std::vector<Map> items{row.item()};
    // Read the name before the item is moved away below. A missing name and one that is not a
    // string both become "", the same as an empty one.
    std::string name = items[0].find("name") && items[0].find("name")->isString()
                           ? items[0].find("name")->asString()
                           : "";
    std::vector<ListedObject> notes, docs;
    (row.list == ItemList::kDocs ? docs : notes).push_back({0, std::move(items[0])});

    ConvertedItems out = convertItems(std::move(notes), std::move(docs), kZone,
                                      SpillTarget{tmp.path(), kCeiling, spills});

    if (row.verdict == Verdict::kRefused) {
      EXPECT_TRUE(out.records.empty());
      ASSERT_EQ(out.refused.size(), 1u);
      EXPECT_EQ(out.refused[0].list, row.list == ItemList::kDocs ? "docs" : "notes");
      EXPECT_EQ(out.refused[0].index, 0);
      // A refusal carries the name only when there is a usable one: "n" for a note without fields,
      // nothing for an item refused as "no-name".
      EXPECT_EQ(out.refused[0].name, name.empty() ? std::nullopt : std::optional(name));
      EXPECT_EQ(out.refused[0].reason, row.reason);
      EXPECT_TRUE(spills.paths().empty());
      // Looks at every file, the owner file included, so a refusal must leave the directory
      // completely empty.
      EXPECT_TRUE(filesIn(tmp.path()).empty()) << "no file may be left for a refused item";
      continue;
    }
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_TRUE(out.refused.empty());
    const cloud::Record& record = out.records[0];
    EXPECT_EQ(record.recordType(), row.list == ItemList::kDocs ? "Doc" : "Note");
    EXPECT_EQ(record.recordID(), (cloud::RecordID{name, kZone}));

    Changes expected = row.changes;
    if (row.spilled) {
      ASSERT_EQ(spills.paths().size(), 1u);
      const std::string& path = spills.paths()[0];
      // Now that the path is known, it replaces the placeholder. Cleared keys hold no value and so
      // never match it.
      for (auto& [key, value] : expected)
        if (value == kSpillAsset) value = AssetUpload{path};
      // The owner file is left out of the count because it stays as long as a spill file is
      // listed.
      EXPECT_EQ(spillFilesIn(tmp.path()).size(), 1u) << "only the spill file itself";
      // A plain boolean check, because EXPECT_EQ would print both strings on a mismatch, and they
      // can be 50 MB each.
      EXPECT_TRUE(contentsOf(path) == row.spilled()) << "spill file content differs";
    } else {
      EXPECT_TRUE(spills.paths().empty());
      EXPECT_TRUE(filesIn(tmp.path()).empty());
    }
    // Compares the complete lists, so an extra key or one cleared without need fails as well as a
    // wrong value.
    EXPECT_EQ(sortedChanges(record.changes()), sortedChanges(expected));
    spills.removeFiles();
  }
}

TEST(ItemConversion, KeepsRequestOrderAroundMalformedItems) {
  testing::TempDir tmp;
  SpillRegistry registry;
  SpillList spills(registry);
  // The index travels with each item and may have gaps, as here where 2 is absent.
  std::vector<ListedObject> notes{{0, note(R"({"name":"n1","fields":{}})")},
                                  {1, note(R"({"name":"","fields":{}})")},
                                  {3, note(R"({"name":"n2","fields":{},"contentAsset":"b"})")}};
  std::vector<ListedObject> docs{{0, note(R"({"name":"d1","fields":{}})")},
                                 {1, note(R"({"fields":{}})")}};
  ConvertedItems out = convertItems(std::move(notes), std::move(docs), kZone,
                                    SpillTarget{tmp.path(), kCeiling, spills});
  std::vector<std::string> names;
  for (const auto& r : out.records) names.push_back(r.recordType() + ":" + r.recordID().recordName);
  // The two good notes keep their order, and the docs follow all the notes.
  EXPECT_EQ(names, (std::vector<std::string>{"Note:n1", "Note:n2", "Doc:d1"}));
  // Each refusal keeps the index its item had in the request's list.
  EXPECT_EQ(malformedItemsList(out.refused),
            testing::message(R"({"l":[{"list":"notes","index":1,"reason":"no-name"},
                                      {"list":"docs","index":1,"reason":"no-name"}]})")
                .find("l")
                ->asList());
  spills.removeFiles();
}

std::vector<std::string> recordNames(const ConvertedItems& out) {
  std::vector<std::string> names;
  for (const auto& r : out.records) names.push_back(r.recordID().recordName);
  return names;
}

// Notes "a" and "b" spill, "c" has nothing to spill.
ConvertedItems convertSpillingTwo(const std::string& directory, SpillList& spills) {
  // "a" comes first, so a fault set for the first matching call hits it and leaves "b" to show
  // that later notes still spill.
  std::vector<ListedObject> notes{{0, note(R"({"name":"a","fields":{},"contentAsset":"first"})")},
                                  {1, note(R"({"name":"b","fields":{},"contentAsset":"second"})")},
                                  {2, note(R"({"name":"c","fields":{}})")}};
  return convertItems(std::move(notes), {}, kZone, SpillTarget{directory, kCeiling, spills});
}

// A spill file that cannot be written, or listed in the process's owner
// file, whichever call fails on the way, refuses its note only and leaves no
// file of it behind.
TEST(SpillFailure, AFailingCallRefusesItsNoteOnlyAndLeavesNothing) {
  // Four faults hit the spill file while it still has its ".partial" name, and two hit the owner
  // file. Both groups must end in the same refusal.
  const testing::FileFault faults[] = {
      {FileCall::kCreate, ENOSPC, ".partial", 1},    {FileCall::kWrite, ENOSPC, ".partial", 1},
      {FileCall::kClose, EIO, ".partial", 1},        {FileCall::kRename, EIO, ".partial", 1},
      {FileCall::kLock, ENOLCK, ".cv-ck-owner-", 1}, {FileCall::kWrite, ENOSPC, ".cv-ck-owner-", 1},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.call));
    testing::TempDir tmp;
    testing::FaultyFileSystem files;
    // The file system is declared before the registry that uses it, so it is also destroyed after
    // it.
    files.inject(fault);
    SpillRegistry registry(files);
    SpillList spills(registry);
    ConvertedItems out = convertSpillingTwo(tmp.path(), spills);
    // Proves the fault was really reached; a fault that never matched would leave nothing tested.
    EXPECT_EQ(files.failed(), 1);
    EXPECT_EQ(recordNames(out), (std::vector<std::string>{"b", "c"}));
    ASSERT_EQ(out.refused.size(), 1u);
    EXPECT_EQ(out.refused[0].name, "a");
    EXPECT_EQ(out.refused[0].reason, "asset-not-written");
    ASSERT_EQ(spills.paths().size(), 1u);
    EXPECT_EQ(contentsOf(spills.paths()[0]), "second");
    // The file of "b" must be the only spill file, which rules out a leftover of "a" under either
    // its temporary or its final name.
    EXPECT_EQ(spillFilesIn(tmp.path()),
              std::vector<std::string>{std::filesystem::path(spills.paths()[0]).filename()});
    spills.removeFiles();
    EXPECT_TRUE(filesIn(tmp.path()).empty());
  }
}

// A name someone else's file already has is passed over, and that file is
// never unlinked.
TEST(SpillFailure, ATakenNameIsPassedOver) {
  testing::TempDir tmp;
  testing::FaultyFileSystem files;
  // The first create is answered as if the name were already taken.
  files.inject({FileCall::kCreate, EEXIST, ".partial", 1});
  SpillRegistry registry(files);
  SpillList spills(registry);
  ConvertedItems out = convertSpillingTwo(tmp.path(), spills);
  EXPECT_EQ(recordNames(out), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(out.refused.empty());
  // The refused attempt for "a", its second attempt under another name, and the one for "b".
  EXPECT_EQ(files.calls(FileCall::kCreate), 3);
  // Neither the taken name nor the finished files may be removed under a ".partial" name: the
  // first belongs to someone else, and the others have been renamed.
  EXPECT_EQ(files.calls(FileCall::kRemove, ".partial"), 0);
  ASSERT_EQ(spills.paths().size(), 2u);
  EXPECT_EQ(contentsOf(spills.paths()[0]), "first");
  spills.removeFiles();
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

// A push's spill directory, its list of spill files and the process's registry.
class SpillFile : public ::testing::Test {
 protected:
  // Converts the notes and drops the resulting records. The files outlast them, because `spills`
  // keeps the paths until removeFiles. Each index is the list's size before the item is added, so
  // they run 0, 1, 2.
  void spillNotes(std::vector<Map> notes) {
    std::vector<ListedObject> listed;
    for (Map& item : notes)
      listed.push_back({static_cast<int64_t>(listed.size()), std::move(item)});
    convertItems(std::move(listed), {}, kZone, SpillTarget{tmp.path(), kCeiling, spills});
  }

  // The order of these members matters: `spills` is built from `registry`, and destruction in
  // reverse order keeps the directory until both are gone.
  testing::TempDir tmp;
  SpillRegistry registry;
  SpillList spills{registry};
};

TEST_F(SpillFile, IsPrivateAndNamedWithAnUpperCaseUUID) {
  spillNotes({noteWithContent("one"), noteWithContent("two")});
  ASSERT_EQ(spills.paths().size(), 2u);
  // The fixed 4 is the UUID version for random UUIDs, and 8, 9, A or B is the variant digit. The
  // pattern also rejects a name that still ends in ".partial".
  const std::regex name(
      "cv-ck-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.txt");
  for (const std::string& path : spills.paths()) {
    std::filesystem::path p(path);
    EXPECT_EQ(p.parent_path().string(), tmp.path());
    EXPECT_TRUE(std::regex_match(p.filename().string(), name)) << p.filename();
    // Readable and writable by the owner alone, since the file holds the text of a note.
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
  // Counts the process's entries in /proc, which ties this test to Linux. Listing the directory
  // opens a descriptor of its own, but it does so in both counts and cancels out.
  auto openDescriptors = [] {
    auto entries = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(begin(entries), end(entries));
  };
  const auto before = openDescriptors();
  spillNotes(std::vector<Map>(300, noteWithContent("text")));
  ASSERT_EQ(spills.paths().size(), 300u);
  // One descriptor held per file would give about 300 more here.
  EXPECT_LE(openDescriptors(), before + 1) << "one owner file at most";
  spills.removeFiles();
  EXPECT_TRUE(filesIn(tmp.path()).empty()) << "the owner file goes with the last spill file";
}

TEST_F(SpillFile, RegistryRemovesFilesOfAPushStillInFlight) {
  spillNotes({noteWithContent("private")});
  ASSERT_EQ(spillFilesIn(tmp.path()).size(), 1u);
  // Called without spills.removeFiles(), so the registry has to know the files by itself.
  registry.removeAll();  // the process's way out
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

TEST_F(SpillFile, RegistryForgetsFilesTheirPushRemoved) {
  spillNotes({noteWithContent("old")});
  // A copy, because removeFiles empties the list and a reference into it would dangle.
  std::string path = spills.paths().at(0);
  spills.removeFiles();
  // Another file that comes to carry the same name later is not the registry's.
  { std::ofstream(path) << "someone else's"; }
  registry.removeAll();
  // Removing the push's files must also take them off the registry's books; a path still listed
  // there would now delete the new file.
  EXPECT_EQ(contentsOf(path), "someone else's");
}

}  // namespace
}  // namespace ck
