// Records as typed field maps: what a save writes, clears and keeps, and
// that every value, name and kind comes back as it went in.
#include <chrono>
#include <limits>
#include <map>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using RecordFields = LocalCloudTest;

// Saves records with typed fields and compares what comes back, both in the reply to the save and
// in a separate fetch. Records are flattened into sorted maps first, so the comparison covers
// names, kinds and values at once and ignores field order. Entries without a value, which stand
// for cleared fields, are left out of the map. The tests go on to merging, deletion and
// modification dates, where each result depends on the saves made before it.
std::map<std::string, FieldValue> fieldsOf(const Record& record) {
  std::map<std::string, FieldValue> out;
  for (const auto& [key, value] : record.changes())
    if (value) out.emplace(key, *value);
  return out;
}

// Seconds with their fraction since the system clock's epoch, to compare with the dates on
// records.
double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

TEST_F(RecordFields, EveryKindComesBackTypedBooleansAsIntegers) {
  struct Case {
    const char* field;
    FieldValue saved;
    // Kept apart from the saved value because a flag does not come back as a flag: true returns as
    // the integer 1.
    FieldValue fetched;
  };
  // The explicit length of 3 keeps the bytes after the leading zero; a string built from the bare
  // literal would end there and be empty.
  const Case cases[] = {
      {"text", std::string("hello"), std::string("hello")},
      {"emptyText", std::string(), std::string()},
      {"int", int64_t{42}, int64_t{42}},
      {"intMin", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
      {"intMax", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
      {"double", 2.5, 2.5},
      {"hugeDouble", 1e300, 1e300},
      {"true", true, int64_t{1}},
      {"false", false, int64_t{0}},
      {"date", Date{1.5}, Date{1.5}},
      {"bytes", Bytes{std::string("\0\xff\x01", 3)}, Bytes{std::string("\0\xff\x01", 3)}},
      {"emptyBytes", Bytes{}, Bytes{}},
      {"other", OtherField{"a reference"}, OtherField{"a reference"}},
  };
  // All kinds travel in one record, so a value that is read with the wrong length would also
  // disturb its neighbours.
  Record r = note("typed");
  std::map<std::string, FieldValue> expected;
  for (const auto& c : cases) {
    r.set(c.field, c.saved);
    expected.emplace(c.field, c.fetched);
  }
  ModifyReply saved = modify(db(), {r});
  ASSERT_FALSE(saved.finalError);
  ASSERT_EQ(saved.saved.size(), 1u);
  // The record handed back by the save must already have the fetched form, with flags as integers.
  EXPECT_EQ(fieldsOf(std::get<Record>(saved.saved[0].second)), expected);

  std::optional<Record> fetched = fetchRecord("typed");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->recordType(), "Note");
  EXPECT_EQ(fieldsOf(*fetched), expected);
}

TEST_F(RecordFields, NamesAndValuesOfAnyContentRoundTrip) {
  // The length 18 is 8 + 1 + 3 + 1 + 5, which carries the text past both of its zero bytes.
  const std::string texts[] = {
      "plain",
      "quotes \" ' ` and \\ backslashes",
      std::string("embedded\0NUL\0bytes", 18),
      "emoji 😀 and \xE2\x80\x8D joiners "
      "👩\xE2\x80\x8D💻",
      "'); DROP TABLE records; --",
      "line\nbreaks\r\nand\ttabs",
      std::string(300'000, 'x'),
      std::string("\xff\xfe not UTF-8", 13),
  };
  std::vector<Record> records;
  for (size_t i = 0; i < std::size(texts); ++i) {
    // Each text serves as record name, field name and value. The index keeps the record names
    // distinct, as in "plain#0".
    Record r = note(texts[i] + "#" + std::to_string(i));
    r.set(texts[i], texts[i]);
    records.push_back(r);
  }
  ModifyReply saved = modify(db(), records);
  ASSERT_FALSE(saved.finalError);

  FetchReply fetched = fetchChanges(db(), zone);
  ASSERT_EQ(fetched.changed.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    const Record* r = fetched.record(texts[i] + "#" + std::to_string(i));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->recordID().recordName, texts[i] + "#" + std::to_string(i));
    EXPECT_EQ(fieldsOf(*r), (std::map<std::string, FieldValue>{{texts[i], texts[i]}}));
  }
}

TEST_F(RecordFields, SaveWritesSetFieldsClearsClearedOnesAndKeepsTheRest) {
  using Fields = std::map<std::string, FieldValue>;
  struct Change {
    std::string field;
    std::optional<FieldValue> value;  // nothing: cleared
  };
  struct Case {
    const char* what;
    std::vector<Change> first;
    std::vector<Change> second;
    Fields expected;
  };
  const Case cases[] = {
      {"set overwrites, unmentioned stays",
       {{"a", int64_t{1}}, {"b", std::string("x")}},
       {{"a", int64_t{5}}},
       {{"a", int64_t{5}}, {"b", std::string("x")}}},
      {"cleared field goes",
       {{"a", int64_t{1}}, {"b", std::string("x")}},
       {{"b", std::nullopt}},
       {{"a", int64_t{1}}}},
      {"clearing an absent field changes nothing",
       {{"a", int64_t{1}}},
       {{"zz", std::nullopt}},
       {{"a", int64_t{1}}}},
      {"a field may change its kind",
       {{"a", int64_t{1}}},
       {{"a", std::string("one")}},
       {{"a", std::string("one")}}},
      {"a save with no fields keeps everything", {{"a", 2.5}}, {}, {{"a", 2.5}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name per case, "merge-0" and so on, since a reused record would bring along fields
    // from the case before.
    std::string name = "merge-" + std::to_string(n++);
    // Declared outside the loop so that it holds the second step's reply once both steps are done.
    ModifyReply last;
    for (const auto* step : {&c.first, &c.second}) {
      Record r = note(name);
      // With an empty step the loop does nothing and the record is sent without fields, which is
      // what the last case needs.
      for (const auto& change : *step) {
        if (change.value) {
          r.set(change.field, *change.value);
        } else {
          r.clear(change.field);
        }
      }
      last = modify(db(), {r});
      ASSERT_FALSE(last.finalError);
    }
    // The saved record shows the stored state, not only what was sent.
    EXPECT_EQ(fieldsOf(std::get<Record>(last.saved.at(0).second)), c.expected);
    std::optional<Record> fetched = fetchRecord(name);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fieldsOf(*fetched), c.expected);
  }
}

TEST_F(RecordFields, ARecordSavedAfterDeletionStartsWithoutItsOldFields) {
  Record first = note("phoenix");
  first.set("old", std::string("gone"));
  ASSERT_FALSE(modify(db(), {first}).finalError);
  ASSERT_FALSE(modify(db(), {}, std::vector<RecordID>{id("phoenix")}).finalError);
  Record again = note("phoenix");
  again.set("new", int64_t{1});
  ASSERT_FALSE(modify(db(), {again}).finalError);

  std::optional<Record> fetched = fetchRecord("phoenix");
  ASSERT_TRUE(fetched);
  // Comparing the whole map proves that "old" is gone; a merge with the deleted record would bring
  // it back.
  EXPECT_EQ(fieldsOf(*fetched), (std::map<std::string, FieldValue>{{"new", int64_t{1}}}));
}

TEST_F(RecordFields, FetchedRecordsCarryTheirModificationDate) {
  // The two clock readings bracket the save, and the checks allow a further second on either side.
  double before = nowSeconds();
  ASSERT_FALSE(modify(db(), {note("dated")}).finalError);
  double after = nowSeconds();

  std::optional<Record> fetched = fetchRecord("dated");
  ASSERT_TRUE(fetched);
  ASSERT_TRUE(fetched->modificationDate);
  EXPECT_GE(fetched->modificationDate->secondsSince1970, before - 1);
  EXPECT_LE(fetched->modificationDate->secondsSince1970, after + 1);

  // The check below wants a strictly later date, so the pause keeps the two saves from falling on
  // the same clock reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // No field is set here: even a save that changes no value must move the date.
  ASSERT_FALSE(modify(db(), {note("dated")}).finalError);
  std::optional<Record> resaved = fetchRecord("dated");
  ASSERT_TRUE(resaved && resaved->modificationDate);
  EXPECT_GT(resaved->modificationDate->secondsSince1970,
            fetched->modificationDate->secondsSince1970);
}

}  // namespace
}  // namespace ck::cloud::testing
