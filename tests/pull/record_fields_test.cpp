// A fetched record's fields as a pull event carries them: plain conversions,
// and the choice between inline content and the attachment.
#include "pull/record_fields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/faulty_file_system.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using cloud::AssetDownload;
using cloud::OtherField;
using cloud::Record;
using testing::obj;
using testing::TempDir;

// No modification date and no fields are set, so a row that adds no stamp of its own ends with
// "updatedAt":0.
Record note() { return Record("Note", cloud::RecordID{"n1", cloud::ZoneID{"Corvantis"}}); }

TEST(RecordToFields, ConvertsEachKindOfValue) {
  Record r = note();
  r.set("text", std::string("héllo"));
  r.set("flagTrue", true);
  r.set("flagFalse", false);
  // Numbers equal to 0 or 1 come out as false and true, whether they were stored as integers or
  // doubles. Other values stay numbers: 2, -7 and 1.5.
  r.set("intZero", int64_t{0});
  r.set("intOne", int64_t{1});
  r.set("intTwo", int64_t{2});
  r.set("intNegative", int64_t{-7});
  r.set("doubleZero", 0.0);
  r.set("doubleOne", 1.0);
  r.set("doubleHalf", 1.5);
  // Dates go from seconds to milliseconds, so 0.0625 s gives 62.5. Both inputs are exact in
  // binary, which allows an exact comparison.
  r.set("dateOneSecond", Date{1.0});
  r.set("dateFraction", Date{0.0625});
  // The explicit length is needed because the first byte is NUL, at which a string built from the
  // bare literal would end. The five bytes come back as base64 text.
  r.set("bytes", Bytes{std::string("\x00\xFF\x10\x61\x62", 5)});
  // Neither the asset nor the reference appears in the expected object, so kinds without a plain
  // conversion are left out instead of being reported as errors.
  r.set("asset", AssetDownload{"/tmp/some-file"});
  r.set("reference", OtherField{"a reference"});
  r.set("cleared", std::string("gone"));
  // A field that was set and then cleared must be missing from the result, not present as null.
  r.clear("cleared");
  EXPECT_EQ(recordToFields(r), obj(R"({"text":"héllo","flagTrue":true,"flagFalse":false,
      "intZero":false,"intOne":true,"intTwo":2,"intNegative":-7,"doubleZero":false,
      "doubleOne":true,"doubleHalf":1.5,"dateOneSecond":1000.0,"dateFraction":62.5,
      "bytes":"AP8QYWI="})"));
  // Integers stay integers, dates become doubles.
  EXPECT_TRUE(recordToFields(r).find("intTwo")->isInt());
  // The kind is checked separately, so the test does not rest on how the map comparison treats
  // 1000 against 1000.0.
  EXPECT_TRUE(recordToFields(r).find("dateOneSecond")->isDouble());
}

TEST(RecordToFields, EmptyRecordGivesAnEmptyObject) { EXPECT_TRUE(recordToFields(note()).empty()); }

// Each row builds a note (with the files it needs in `dir`) and gives the
// expected fields, or nothing when the record must be reported unreadable.
struct EmitRow {
  std::string label;
  // A function and not a finished record, because the rows are made when the suite is
  // instantiated, before the test body has created the directory for the files.
  std::function<Record(TempDir& dir)> build;
  std::optional<std::string> fields;
};

std::string writeFile(TempDir& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir.file(name);
  // Binary mode keeps the bytes exactly as given on every platform. The stream closes at the end
  // of the statement, so the file is complete when the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A note with `contentAsset` holding "from file".
Record withAttachment(TempDir& dir) {
  Record r = note();
  r.set("contentAsset", AssetDownload{writeFile(dir, "a.txt", "from file")});
  return r;
}

// An asset whose file does not exist: reading it would make the record unreadable.
Record withMissingAttachment() {
  // Rows in which inline content must win use this record as proof: had the file been opened after
  // all, the result would be "unreadable" instead of the expected fields.
  Record r = note();
  r.set("contentAsset", AssetDownload{"/nonexistent/attachment.txt"});
  return r;
}

std::vector<EmitRow> emitRows() {
  return {
      {"no_asset_drops_assetUpdatedAt",
       [](TempDir&) {
         Record r = note();
         r.set("content", std::string("inline"));
         r.set("updatedAt", int64_t{2000});
         // A stamp for an attachment means nothing without one, so it is removed and "updatedAt"
         // keeps its 2000.
         r.set("assetUpdatedAt", int64_t{1000});
         return r;
       },
       R"({"content":"inline","updatedAt":2000})"},
      {"contentAsset_not_an_asset_is_an_ordinary_field",
       [](TempDir&) {
         Record r = note();
         // A string under this name does not count as an attachment. It passes through like other
         // fields, while "assetUpdatedAt" is still removed.
         r.set("contentAsset", std::string("text"));
         r.set("assetUpdatedAt", int64_t{5});
         return r;
       },
       R"({"contentAsset":"text"})"},
      {"newer_inline_content_wins_without_opening_the_file",
       [](TempDir&) {
         Record r = withMissingAttachment();
         r.set("content", std::string("inline"));
         // 2000 is greater than 1000, so the inline text is the newer one and the missing file
         // does no harm.
         r.set("updatedAt", int64_t{2000});
         r.set("assetUpdatedAt", int64_t{1000});
         return r;
       },
       R"({"content":"inline","updatedAt":2000})"},
      {"equal_stamps_attachment_wins",
       [](TempDir& dir) {
         Record r = withAttachment(dir);
         r.set("content", std::string("inline"));
         // Inline content has to be strictly newer to win. At 1000 against 1000 the file's text is
         // taken.
         r.set("updatedAt", int64_t{1000});
         r.set("assetUpdatedAt", int64_t{1000});
         return r;
       },
       R"({"content":"from file","updatedAt":1000})"},
      {"no_inline_content_attachment_wins_whatever_the_stamps",
       [](TempDir& dir) {
         Record r = withAttachment(dir);
         // The stamps are compared when there are two contents to choose from. Here there is no
         // inline text, so the file is used and "updatedAt" goes back from 2000 to 1500.
         r.set("updatedAt", int64_t{2000});
         r.set("assetUpdatedAt", int64_t{1500});
         return r;
       },
       R"({"content":"from file","updatedAt":1500})"},
      {"inline_content_of_another_kind_still_counts_as_present",
       [](TempDir&) {
         Record r = withMissingAttachment();
         // The field is present but has no JSON form. It still takes part in the choice and wins
         // with 2000 against 0, so the file is not opened and the event carries no "content" at
         // all.
         r.set("content", OtherField{"a list"});
         r.set("updatedAt", int64_t{2000});
         return r;
       },
       R"({"updatedAt":2000})"},
      {"non_number_updatedAt_counts_as_zero",
       [](TempDir& dir) {
         Record r = withAttachment(dir);
         r.set("content", std::string("inline"));
         // Text is not parsed as a number. The string counts as 0, loses to 5, and is then
         // replaced by the attachment's stamp.
         r.set("updatedAt", std::string("9999"));
         r.set("assetUpdatedAt", int64_t{5});
         return r;
       },
       R"({"content":"from file","updatedAt":5})"},
      {"double_stamps_compare_as_numbers",
       [](TempDir&) {
         Record r = withMissingAttachment();
         r.set("content", std::string("inline"));
         // Cut down to integers, the stamps would tie at 1000, the attachment would win and its
         // missing file would make the record unreadable.
         r.set("updatedAt", 1000.5);
         r.set("assetUpdatedAt", int64_t{1000});
         return r;
       },
       R"({"content":"inline","updatedAt":1000.5})"},
      {"no_assetUpdatedAt_falls_back_to_modification_date",
       [](TempDir& dir) {
         Record r = withAttachment(dir);
         r.set("updatedAt", int64_t{2000});
         // The date stands in for the missing "assetUpdatedAt": 3.0625 s becomes 3062.5 ms. It
         // also replaces the record's own "updatedAt" of 2000.
         r.modificationDate = Date{3.0625};
         return r;
       },
       R"({"content":"from file","updatedAt":3062.5})"},
      {"no_stamps_at_all_gives_integer_zero", [](TempDir& dir) { return withAttachment(dir); },
       R"({"content":"from file","updatedAt":0})"},
      {"other_fields_are_kept_beside_the_attachment",
       [](TempDir& dir) {
         Record r = withAttachment(dir);
         r.set("title", std::string("T"));
         r.set("pinned", int64_t{1});
         return r;
       },
       R"({"title":"T","pinned":true,"content":"from file","updatedAt":0})"},
      {"empty_attachment_gives_empty_content",
       [](TempDir& dir) {
         Record r = note();
         // An empty file is valid text of length zero, to be kept apart from a file that cannot be
         // read.
         r.set("contentAsset", AssetDownload{writeFile(dir, "empty.txt", "")});
         return r;
       },
       R"({"content":"","updatedAt":0})"},
      {"multibyte_text_comes_back_whole",
       [](TempDir& dir) {
         Record r = note();
         r.set("contentAsset", AssetDownload{writeFile(dir, "u.txt", "café 😀")});
         return r;
       },
       R"({"content":"café 😀","updatedAt":0})"},
      {"missing_file_is_unreadable", [](TempDir&) { return withMissingAttachment(); },
       std::nullopt},
      {"asset_without_file_is_unreadable",
       [](TempDir&) {
         Record r = note();
         // An asset may come without a path. That is reported like a missing file and does not
         // fall back to empty content.
         r.set("contentAsset", AssetDownload{std::nullopt});
         return r;
       },
       std::nullopt},
      {"invalid_utf8_is_unreadable",
       [](TempDir& dir) {
         Record r = note();
         // C3 starts a two-byte sequence, but 28 is not a continuation byte. The whole text is
         // rejected, with no replacement character and no cut at the bad spot.
         r.set("contentAsset", AssetDownload{writeFile(dir, "bad.txt", "ok \xC3\x28 not")});
         return r;
       },
       std::nullopt},
      {"a_directory_is_unreadable",
       [](TempDir& dir) {
         Record r = note();
         r.set("contentAsset", AssetDownload{dir.path()});
         return r;
       },
       std::nullopt},
  };
}

class FieldsForEmit : public ::testing::TestWithParam<EmitRow> {};

TEST_P(FieldsForEmit, ChoosesContentAndStamp) {
  // The directory must outlive the call to fieldsForEmit, because the record holds just a path and
  // the file is read during that call.
  TempDir dir;
  Record record = GetParam().build(dir);
  std::optional<Map> fields = fieldsForEmit(record);
  if (!GetParam().fields) {
    EXPECT_FALSE(fields.has_value());
    // Returning here keeps the lines below from dereferencing an expectation that does not exist.
    return;
  }
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, obj(*GetParam().fields));
}

INSTANTIATE_TEST_SUITE_P(Rows, FieldsForEmit, ::testing::ValuesIn(emitRows()),
                         [](const auto& row) { return row.param.label; });

// An attachment the file system refuses to open is unreadable, like a
// missing one, rather than empty text.
TEST(FieldsForEmitOnAFailingDisk, AnAttachmentThatCannotBeOpenedIsUnreadable) {
  TempDir dir;
  Record r = note();
  r.set("contentAsset", AssetDownload{writeFile(dir, "a.txt", "text")});
  testing::FaultyFileSystem files;
  // The fault applies to opening a.txt for reading. The file itself was written beforehand through
  // an ordinary stream and is intact.
  files.inject({FileCall::kOpenForReading, EIO, "a.txt"});
  EXPECT_EQ(fieldsForEmit(r, files), std::nullopt);
  // This shows that the injected fault was really hit, so the missing result above has no other
  // cause.
  EXPECT_EQ(files.failed(), 1);
  // The same record read without the faulty file system gives its text, which rules out the record
  // or the file as the reason for the failure.
  EXPECT_EQ(fieldsForEmit(r), obj(R"({"content":"text","updatedAt":0})"));
}

}  // namespace
}  // namespace ck
