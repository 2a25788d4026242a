// records/modify with a deployed schema: what the service refuses per
// record (record types and fields it does not know, values of another type),
// what it still takes, and the schema file as the server reads it at start.
#include <fstream>

#include "server/local_cloud_server.h"
#include "wire_store_fixture.h"

namespace ck::server::testing {
namespace {

// One field for each of six declared types, so a case can set any of them against a matching or a
// wrong value. std::get throws if the parser hands back anything but a schema, so a mistake in
// this text fails the test instead of letting it run without a schema.
cloud::RecordSchema noteSchema() {
  auto parsed = cloud::parseRecordSchema(R"({"recordTypes": {"Note": {
      "title": "STRING", "pinned": "INT64", "rating": "DOUBLE", "stamp": "TIMESTAMP",
      "tags": "STRING_LIST", "link": "REFERENCE"}}})");
  return std::get<cloud::RecordSchema>(std::move(parsed));
}

// Cases save through a store that has the schema, while `modify`, inherited from the fixture, goes
// through one that has none.
class SchemaRefusal : public WireStoreTest {
 protected:
  // The one answer entry of saving record `name` of `type` with `fields` (JSON).
  Map save(const std::string& name, const std::string& type, const std::string& fields) {
    // The three arguments are spliced into the JSON unescaped: `name` and `type` must hold no
    // quotes or backslashes, and `fields` must be a complete JSON object.
    Map body = ck::testing::obj(
        R"({"zoneID": {"zoneName": "Notes"}, "atomic": false, "operations": [{
            "operationType": "forceUpdate", "record": {"recordName": ")" +
        name + R"(", "recordType": ")" + type + R"(", "fields": )" + fields + "}}]}");
    List records = recordsOf(strict.recordsModify(kContainer, body, {}));
    return records.size() == 1 && records[0].isMap() ? records[0].asMap() : Map{};
  }

  // Built on the fixture's own backend, receipts and links. The base class is constructed first,
  // so they exist by the time this initializer uses them.
  WireStore strict{backend, receipts, links, kUser, noteSchema()};
};

// `name` serves as the trace label and as the record name. All cases share one store, so names
// must stay unique: a repeated one could find a record that an earlier case saved.
struct SaveCase {
  const char* name;
  const char* type;
  const char* fields;
  const char* reason;  // "" when the record is saved
};

// A tagged value must carry exactly the declared type: 2 tagged INT64 is refused for the DOUBLE
// field `rating`, and the reason names both types. An untagged value is judged by its kind: true
// passes for INT64 and 0.5 for DOUBLE, but 2 does not pass for DOUBLE, nor 1000 for TIMESTAMP.
// Null passes for any type, bare or inside "value".
TEST_F(SchemaRefusal, RefusesWhatTheDeployedSchemaDoesNotAllow) {
  const SaveCase cases[] = {
      {"declared_types", "Note",
       R"({"title": {"value": "t", "type": "STRING"}, "pinned": {"value": 1, "type": "INT64"},
           "rating": {"value": 2, "type": "DOUBLE"}, "stamp": {"value": 5, "type": "TIMESTAMP"},
           "tags": {"value": ["a"], "type": "STRING_LIST"},
           "link": {"value": {"recordName": "x", "action": "NONE"}, "type": "REFERENCE"}})",
       ""},
      {"untagged_matching_kinds", "Note",
       R"({"title": {"value": "t"}, "pinned": {"value": true}, "rating": {"value": 0.5}})", ""},
      {"null_clears_any_type", "Note", R"({"pinned": {"value": null}, "stamp": null})", ""},
      {"unknown_record_type", "Memo", R"({"title": {"value": "t", "type": "STRING"}})",
       "Did not find record type: Memo"},
      {"unknown_field", "Note", R"({"colour": {"value": "red", "type": "STRING"}})",
       "Field 'colour' not found in Note"},
      {"double_for_int64", "Note", R"({"pinned": {"value": 0.5, "type": "DOUBLE"}})",
       "invalid attempt to set value type DOUBLE for field 'pinned' defined to be INT64"},
      {"int64_for_double", "Note", R"({"rating": {"value": 2, "type": "INT64"}})",
       "invalid attempt to set value type INT64 for field 'rating' defined to be DOUBLE"},
      {"list_for_scalar", "Note", R"({"title": {"value": ["t"], "type": "STRING_LIST"}})",
       "invalid attempt to set value type STRING_LIST for field 'title' defined to be STRING"},
      {"untagged_whole_number_for_double", "Note", R"({"rating": {"value": 2}})",
       "Invalid value for field 'rating', expected type DOUBLE"},
      {"untagged_number_for_timestamp", "Note", R"({"stamp": {"value": 1000}})",
       "Invalid value for field 'stamp', expected type TIMESTAMP"},
      {"untagged_object_for_string", "Note", R"({"title": {"value": {"a": 1}}})",
       "Invalid value for field 'title', expected type STRING"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Map entry = save(c.name, c.type, c.fields);
    if (*c.reason == '\0') {
      EXPECT_EQ(errorCode(entry), "") << ck::testing::text(entry);
      continue;
    }
    EXPECT_EQ(errorCode(entry), "BAD_REQUEST");
    // A missing or non-text reason is compared as "", which no refused case expects, so it fails
    // here without a null pointer being followed.
    const Value* reason = entry.find("reason");
    EXPECT_EQ(reason && reason->isString() ? reason->asString() : "", c.reason);
    // The error entry alone would not show that nothing was written, so the record is looked up as
    // well.
    EXPECT_EQ(errorCode(lookup(c.name)), "NOT_FOUND") << "a refused record was saved";
  }
}

// The faulty record stands between two good ones, so the test shows that neither an earlier nor a
// later operation of a non-atomic request is dragged down.
TEST_F(SchemaRefusal, RefusesOnlyTheRecordAtFault) {
  List records = recordsOf(strict.recordsModify(kContainer, ck::testing::obj(R"({
      "zoneID": {"zoneName": "Notes"}, "atomic": false, "operations": [
        {"operationType": "forceUpdate", "record": {"recordName": "good", "recordType": "Note",
         "fields": {"pinned": {"value": 3, "type": "INT64"}}}},
        {"operationType": "forceUpdate", "record": {"recordName": "bad", "recordType": "Note",
         "fields": {"pinned": {"value": 3.5, "type": "DOUBLE"}}}},
        {"operationType": "forceUpdate", "record": {"recordName": "other", "recordType": "Note",
         "fields": {"title": {"value": "t", "type": "STRING"}}}}]})"),
                                                {}));
  // Answers come in the order of the operations: "good" saved, "bad" refused for 3.5 in an INT64
  // field, "other" saved.
  EXPECT_EQ(errorCodes(records), (std::vector<std::string>{"", "BAD_REQUEST", ""}));
}

// An undeclared type with an undeclared field: the store with a schema refuses both in the cases
// above.
TEST_F(SchemaRefusal, WithoutSchemaAnyTypeAndFieldIsTaken) {
  List records = modify(R"({"zoneID": {"zoneName": "Notes"}, "operations": [
      {"operationType": "forceUpdate", "record": {"recordName": "r", "recordType": "Memo",
       "fields": {"colour": {"value": 0.5, "type": "DOUBLE"}}}}]})");
  EXPECT_EQ(errorCodes(records), std::vector<std::string>{""});
}

TEST(ServerSchemaFile, AnUnusableFileStopsTheStartNamingTheFileAndTheFault) {
  ck::testing::TempDir dir;
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file at all
    const char* fault;
  } cases[] = {
      {"missing", nullptr, "cannot be read"},
      {"not_json", "{recordTypes", "not one JSON object"},
      {"no_record_types", R"({"types": {}})", "\"recordTypes\" is not an object"},
      {"unknown_type", R"({"recordTypes": {"Note": {"pinned": "BOOLEAN"}}})",
       "field \"pinned\" of record type \"Note\" has the unknown type \"BOOLEAN\""},
      {"type_not_text", R"({"recordTypes": {"Note": {"pinned": 1}}})",
       "field \"pinned\" of record type \"Note\" does not name its type in a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".json");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // server reads it. With no text the path is never created.
    if (c.text) std::ofstream(path) << c.text;
    ServerOptions options;
    options.storeDirectory = dir.file("store");
    options.port = 0;
    options.schemaPath = path;
    LocalCloudServer server(options);
    std::optional<std::string> error = server.start();
    // The checks below dereference the error, so a server that starts after all has to end the
    // test here.
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(path), std::string::npos) << *error;
    // Only a part of the message is matched, so the wording around the path and the fault may
    // change freely.
    EXPECT_NE(error->find(c.fault), std::string::npos) << *error;
  }
}

}  // namespace
}  // namespace ck::server::testing
