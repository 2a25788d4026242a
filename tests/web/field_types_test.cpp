// The wire type each pushed field goes out as, against a server that
// enforces a deployed schema: built in, from the host's schema file, learned
// from a fetch (and kept in the state directory), inferred from the value,
// or refused before anything is sent.
#include "cloud/web/field_types.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "web_cloud_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// What the container has deployed; the host's file names only part of it.
constexpr const char* kDeployed = R"({"recordTypes": {"Note": {
    "content": "STRING", "contentAsset": "ASSETID", "updatedAt": "INT64",
    "assetUpdatedAt": "INT64", "rating": "DOUBLE", "stamp": "TIMESTAMP", "weight": "DOUBLE",
    "count": "INT64", "ratio": "DOUBLE"}}})";
// Names just two of the deployed fields, so the others must get their type some other way: weight
// is learned from a fetch, while count and ratio are inferred from the value. Adding one of those
// here would turn its case below into a test of the host file.
constexpr const char* kHostSchema =
    R"({"recordTypes": {"Note": {"rating": "DOUBLE", "stamp": "TIMESTAMP"}}})";

// std::get throws when the text does not parse as a schema, so a slip in a test's literal ends
// that test at once instead of letting it run with no declarations.
RecordSchema schemaOf(const char* text) { return std::get<RecordSchema>(parseRecordSchema(text)); }

class FieldTypesTest : public WebCloudFixture {
 protected:
  // The schema file must be complete before the server starts with it. The stream is a temporary,
  // so it is flushed and closed at the end of its own statement.
  void SetUp() override {
    std::string path = dir_.file("deployed.json");
    std::ofstream(path) << kDeployed;
    server::ServerOptions o = options();
    o.schemaPath = path;
    startServer(o);
  }

  // The directory is created here because a test may name one that does not exist yet, such as
  // "fresh-state"; one that is already there is left as it is. After the move only
  // o.stateDirectory holds the path.
  WebCloudOptions hostOptions(std::string stateDir) {
    WebCloudOptions o = cloudOptions();
    o.settings.schema = schemaOf(kHostSchema);
    o.stateDirectory = std::move(stateDir);
    std::filesystem::create_directories(o.stateDirectory);
    return o;
  }

  // A record saved straight to the server, as another device would: "weight"
  // is a DOUBLE there.
  void seedFromAnotherDevice() {
    // Goes past the service under test, which therefore knows nothing of weight until it fetches
    // this record.
    auto answer = call("POST", "records/modify", R"({"zoneID": {"zoneName": "Notes"},
        "operations": [{"operationType": "forceUpdate", "record": {"recordName": "seed",
        "recordType": "Note", "fields": {"weight": {"value": 0.5, "type": "DOUBLE"}}}}]})");
    ASSERT_EQ(answer.status, 200) << answer.text;
    // A modify can answer 200 and still carry an error for a single record, so the status alone
    // does not prove the seed was saved.
    ASSERT_EQ(answer.text.find("serverErrorCode"), std::string::npos) << answer.text;
  }

  static Record note(const std::string& name, const std::string& field, FieldValue value) {
    Record record("Note", RecordID{name, ZoneID{kZoneName}});
    record.set(field, std::move(value));
    return record;
  }
};

// `error` decides which of the other columns count: with 0 the record must come back holding
// `fetchedKind`, otherwise the save must fail with that code and `message` is searched for.
struct TypeCase {
  const char* name;
  const char* field;
  FieldValue value;
  int64_t error;        // 0: saved
  size_t fetchedKind;   // the FieldValue alternative fetched back, when saved
  const char* message;  // words the error names, when refused here
};

// The order matters: the fetch has to follow the seed and come before the push, or weight would go
// out as an inferred INT64 and be refused by the deployed DOUBLE.
TEST_F(FieldTypesTest, EachFieldGoesOutAsItsOneTypeOrTheRecordFailsAlone) {
  service(hostOptions(stateDir_));
  saveZone();
  seedFromAnotherDevice();
  ASSERT_FALSE(fetch().final);  // learns weight: DOUBLE

  // Positions in the FieldValue variant, so they must follow any change in the order of its
  // alternatives.
  constexpr size_t kInt = 2, kDouble = 3, kDate = 4, kAsset = 7;
  std::string attachment = dir_.file("attachment.txt");
  std::ofstream(attachment) << "note text";
  // The kind fetched back shows the type that was sent: the int64 3 in rating returns as a double,
  // and 1734000000000.0 in updatedAt returns as an int64 because it is whole. For ratio the value
  // 2 is inferred as INT64 on this side, and it is the server, with DOUBLE deployed, that refuses
  // it.
  const TypeCase cases[] = {
      {"built_in_asset", "contentAsset", AssetUpload{attachment}, 0, kAsset, ""},
      {"built_in_whole_double", "updatedAt", 1734000000000.0, 0, kInt, ""},
      {"file_int_as_double", "rating", int64_t{3}, 0, kDouble, ""},
      {"file_flag_as_double", "rating", true, 0, kDouble, ""},
      {"file_millis_as_timestamp", "stamp", int64_t{1000}, 0, kDate, ""},
      {"learned_int_as_double", "weight", int64_t{2}, 0, kDouble, ""},
      {"inferred_int", "count", int64_t{5}, 0, kInt, ""},
      {"inferred_flag_as_int", "count", true, 0, kInt, ""},
      {"fraction_for_built_in_int", "updatedAt", 1.5, kInvalidArguments, 0,
       "updatedAt|INT64|DOUBLE"},
      {"text_for_file_timestamp", "stamp", std::string("soon"), kInvalidArguments, 0,
       "stamp|TIMESTAMP|STRING"},
      {"inferred_int_the_server_refuses", "ratio", int64_t{2}, kInvalidArguments, 0,
       "ratio|INT64|DOUBLE"},
      {"field_not_deployed", "mystery", std::string("x"), kInvalidArguments, 0, "mystery"},
  };
  std::vector<Record> saves;
  for (const TypeCase& c : cases) saves.push_back(note(c.name, c.field, c.value));
  // All the cases travel in one modify, so a refused record that dragged its neighbours down would
  // show up as failures in the saved ones.
  ModifyEvents pushed = modify(saves);

  std::map<std::string, Error> failed(pushed.itemErrors.begin(), pushed.itemErrors.end());
  FetchEvents fetched = fetch();
  std::map<std::string, Record> back;
  for (const Record& r : fetched.records) back.emplace(r.recordID().recordName, r);
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error == 0) {
      // The streamed text is evaluated only when the check fails, so at() is not reached for a
      // record that has no error.
      ASSERT_FALSE(failed.count(c.name)) << failed.at(c.name).localizedDescription;
      ASSERT_TRUE(back.count(c.name));
      const FieldValue* value = back.at(c.name).get(c.field);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->index(), c.fetchedKind);
      continue;
    }
    ASSERT_TRUE(failed.count(c.name));
    EXPECT_EQ(failed.at(c.name).code, c.error);
    std::string words = c.message, description = failed.at(c.name).localizedDescription;
    // Takes the words between the bars one by one. For "stamp|TIMESTAMP|STRING" (22 characters)
    // bar is 5, then 15, then the end at 22; start then becomes 23 and the loop stops. A message
    // without a bar is one word.
    for (size_t start = 0, bar; start <= words.size(); start = bar + 1) {
      bar = words.find('|', start);
      if (bar == std::string::npos) bar = words.size();
      EXPECT_NE(description.find(words.substr(start, bar - start)), std::string::npos)
          << description;
    }
    EXPECT_FALSE(back.count(c.name));
  }
}

TEST_F(FieldTypesTest, LearnedTypesOutliveTheServiceInAPrivateFileOfTheStateDirectory) {
  service(hostOptions(stateDir_));
  saveZone();
  seedFromAnotherDevice();
  ASSERT_FALSE(fetch().final);
  std::string file =
      (std::filesystem::path(stateDir_) / learnedFieldTypesFileName(container_, "development"))
          .string();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A later start that has fetched nothing yet still knows weight.
  service_.reset();
  // The whole number 2 would be inferred as INT64 and refused, so a save without error means the
  // type was read back from the file.
  service(hostOptions(stateDir_));
  EXPECT_FALSE(modify({note("later", "weight", int64_t{2})}).final);

  // A device that never fetched it infers INT64, which the service refuses.
  service_.reset();
  service(hostOptions(dir_.file("fresh-state")));
  ModifyEvents fresh = modify({note("fresh", "weight", int64_t{2})});
  expectOnlyItemFailed(fresh.final, fresh.itemErrors, "fresh", kInvalidArguments);
}

// Each value given to learn() disagrees with a type that must win over it, or has no rival. An
// int64 in x would suggest INT64, yet the declared BYTES stays; z has no other source and becomes
// DOUBLE, but for Note alone, so Doc's z remains unknown.
TEST(FieldTypeChoice, TheHostFileOverridesBuiltInsAndLearnedTypesComeLast) {
  FieldTypes types(schemaOf(R"({"recordTypes": {"Note": {"updatedAt": "DOUBLE", "x": "BYTES"},
                                                "Doc": {"y": "STRING"}}})"),
                   "");
  Record fetched("Note", RecordID{"n", ZoneID{"Notes"}});
  fetched.set("x", int64_t{1});        // declared: not learned
  fetched.set("z", 0.5);               // learned DOUBLE
  fetched.set("content", int64_t{7});  // built in: not learned
  fetched.set("other", OtherField{"REFERENCE_LIST"});
  fetched.set("odd", OtherField{"untyped list"});  // no wire type: not learned
  types.learn(fetched);
  struct Case {
    const char* recordType;
    const char* field;
    std::optional<std::string> type;
  } cases[] = {
      {"Note", "updatedAt", "DOUBLE"},
      {"Note", "content", "STRING"},
      {"Doc", "assetUpdatedAt", "INT64"},
      {"Doc", "y", "STRING"},
      {"Note", "x", "BYTES"},
      {"Note", "z", "DOUBLE"},
      {"Doc", "z", std::nullopt},
      {"Note", "other", "REFERENCE_LIST"},
      {"Note", "odd", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(types.typeOf(c.recordType, c.field), c.type) << c.recordType << "." << c.field;
}

}  // namespace
}  // namespace ck::cloud::web::testing
