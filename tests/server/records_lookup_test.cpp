// records/lookup on the wire store, and records shared with the embedded
// local cloud on the same store: saved by one, read by the other.
#include <fstream>
#include <future>

#include "cloud/local/local_cloud.h"
#include "wire_store_fixture.h"

namespace ck::server::testing {
namespace {

using ck::testing::obj;

// Tests looking up records by name, then checks that the server and the embedded cloud read each
// other's records from one store. The lookup tests write with modify() and compare the answers
// entry by entry, since a missing record or zone is an error in its own place and only a malformed
// body fails the whole request. The sharing tests save on one side and read on the other, checking
// how field values and types are translated. The embedded side works through callbacks, which the
// second fixture turns into blocking calls.
class RecordsLookup : public WireStoreTest {
 protected:
  // For bodies that are expected to be accepted; tests of a refused body use lookupReply() and
  // examine the reply themselves.
  List lookupAll(const std::string& json, const cloud::local::FaultPlan& plan = {}) {
    return recordsOf(lookupReply(obj(json), plan));
  }
};

TEST_F(RecordsLookup, AnswersEachNameInOrderWithItsRecordOrError) {
  modify(R"({"zoneID":{"zoneName":"Notes"},"operations":[)"
         R"({"operationType":"create","record":{"recordName":"a","recordType":"Note",)"
         R"("fields":{"x":{"value":1},"y":{"value":2}}}},)"
         R"({"operationType":"create","record":{"recordName":"gone","recordType":"Note"}}]})");
  // Deletes a record that did exist, so the lookup meets both a deleted name and one that was
  // never saved. Both have to answer NOT_FOUND.
  modify(R"({"zoneID":{"zoneName":"Notes"},"operations":[)"
         R"({"operationType":"forceDelete","record":{"recordName":"gone"}}]})");
  // The request's desiredKeys apply to each record that gives none of its own. The last entry asks
  // for a again with null, which lifts the restriction: the second answer has only x and the
  // fourth has both fields. A repeated name is answered each time.
  List answer = lookupAll(
      R"({"zoneID":{"zoneName":"Notes"},"desiredKeys":["x"],"records":[{"recordName":"missing"},)"
      R"({"recordName":"a"},{"recordName":"gone"},{"recordName":"a","desiredKeys":null}]})");
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_EQ(errorCodes(answer), (std::vector<std::string>{"NOT_FOUND", "", "NOT_FOUND", ""}));
  EXPECT_EQ(key(answer[0].asMap(), "recordName"), Value("missing"));
  EXPECT_EQ(key(answer[1].asMap(), "recordType"), Value("Note"));
  // The value was saved without a type, and the answer adds INT64.
  EXPECT_EQ(jsonOf(key(answer[1].asMap(), "fields")),
            jsonOf(obj(R"({"x":{"value":1,"type":"INT64"}})")));
  EXPECT_EQ(key(answer[3].asMap(), "fields").asMap().size(), 2u);
}

TEST_F(RecordsLookup, ZonesAndFaults) {
  modify(R"({"zoneID":{"zoneName":"Notes"},"operations":[)"
         R"({"operationType":"create","record":{"recordName":"a","recordType":"Note"}},)"
         R"({"operationType":"create","record":{"recordName":"b","recordType":"Note"}}]})");
  // An unknown zone is reported on each record asked for, and the request as a whole still
  // succeeds.
  EXPECT_EQ(errorCodes(
                lookupAll(R"({"zoneID":{"zoneName":"Elsewhere"},"records":[{"recordName":"a"}]})")),
            (std::vector<std::string>{"ZONE_NOT_FOUND"}));
  // Leaving out zoneID does not select Notes, although the record exists there.
  EXPECT_EQ(errorCodes(lookupAll(R"({"records":[{"recordName":"a"}]})")),
            (std::vector<std::string>{"ZONE_NOT_FOUND"}));
  // The rule names fetchChanges, and a lookup obeys it too. It matches only b, so a is still
  // answered normally in the same request.
  cloud::local::FaultPlan plan =
      faults(R"({"rules":[{"op":"fetchChanges","record":"b","code":6,"retryAfter":2}]})");
  List answer = lookupAll(
      R"({"zoneID":{"zoneName":"Notes"},"records":[{"recordName":"a"},{"recordName":"b"}]})", plan);
  EXPECT_EQ(errorCodes(answer), (std::vector<std::string>{"", "TRY_AGAIN_LATER"}));
}

TEST_F(RecordsLookup, MalformedBodiesAreRefusedWhole) {
  // Each body has one thing wrong: records missing or of the wrong type, a bad entry in it,
  // desiredKeys of the wrong type at either level, or a zoneID that is not an object. An empty
  // records list with a bad key elsewhere is refused too, so the checks do not depend on there
  // being a record.
  const char* bodies[] = {
      R"({"zoneID":{"zoneName":"Notes"}})",
      R"({"zoneID":{"zoneName":"Notes"},"records":{}})",
      R"({"zoneID":{"zoneName":"Notes"},"records":["a"]})",
      R"({"zoneID":{"zoneName":"Notes"},"records":[{"recordName":1}]})",
      R"({"zoneID":{"zoneName":"Notes"},"records":[{"recordName":"a","desiredKeys":{}}]})",
      R"({"zoneID":{"zoneName":"Notes"},"records":[],"desiredKeys":[null]})",
      R"({"zoneID":7,"records":[]})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    WireReply reply = lookupReply(obj(body));
    // Has to stop the test on failure, because std::get on the other alternative throws.
    ASSERT_TRUE(std::holds_alternative<cloud::web::ServerError>(reply));
    EXPECT_EQ(std::get<1>(reply).serverErrorCode, "BAD_REQUEST");
  }
  // 201 entries, one over the limit. The names are all the same, so entries are counted and not
  // distinct records; the reason has to state the limit of 200.
  List many;
  for (int i = 0; i < 201; ++i) many.push_back(Map{{"recordName", "r"}});
  WireReply tooMany =
      lookupReply(Map{{"zoneID", Map{{"zoneName", "Notes"}}}, {"records", std::move(many)}});
  ASSERT_TRUE(std::holds_alternative<cloud::web::ServerError>(tooMany));
  EXPECT_NE(std::get<1>(tooMany).reason.find("200"), std::string::npos);
}

// ---- Records shared with the embedded local cloud ----

class SharedWithEmbedded : public WireStoreTest {
 protected:
  cloud::Database& embedded() {
    return *service->containerWithIdentifier(kContainer)->privateCloudDatabase();
  }

  // Runs a save and waits for its result; an empty optional means success. The promise is held by
  // a shared pointer because a promise cannot be copied, and sharing it keeps the callback
  // copyable and the promise alive until the callback has run.
  std::optional<cloud::Error> embeddedSave(const cloud::Record& record) {
    auto op = std::make_shared<cloud::ModifyRecordsOperation>();
    op->recordsToSave = {record};
    op->savePolicy = cloud::SavePolicy::kAllKeys;
    auto done = std::make_shared<std::promise<std::optional<cloud::Error>>>();
    op->modifyRecordsResult = [done](std::optional<cloud::Error> error) {
      done->set_value(std::move(error));
    };
    // The future is taken before the operation is added, since the callback may set the value at
    // any time after that.
    auto result = done->get_future();
    embedded().add(op);
    return result.get();
  }

  // Every live record of zone Notes as the embedded cloud fetches it.
  std::vector<cloud::Record> embeddedFetch() {
    // Collects records in a callback and returns them once the closing callback has fired, so the
    // vector is not read while it is still being filled. Failed records and the final error are
    // not passed on, which is why a caller checks the number of records first.
    auto op = std::make_shared<cloud::FetchZoneChangesOperation>();
    op->zoneID = zone;
    auto records = std::make_shared<std::vector<cloud::Record>>();
    auto done = std::make_shared<std::promise<void>>();
    op->recordWasChanged = [records](const cloud::RecordID&, cloud::Result<cloud::Record> r) {
      if (auto* record = std::get_if<cloud::Record>(&r)) records->push_back(*record);
    };
    op->fetchRecordZoneChangesResult = [done](std::optional<cloud::Error>) { done->set_value(); };
    auto finished = done->get_future();
    embedded().add(op);
    finished.get();
    return *records;
  }

  cloud::ZoneID zone{"Notes"};
  // Opened on the directory "store" inside the fixture's own temporary directory, so each test
  // starts with a fresh service.
  std::unique_ptr<cloud::CloudService> service =
      cloud::local::makeLocalCloudService({dir.file("store"), {}});
};

TEST_F(SharedWithEmbedded, ARecordSavedByTheEmbeddedCloudIsLookedUpOnTheWire) {
  std::string attachment = dir.file("attachment");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the save reads it.
  std::ofstream(attachment) << "embedded bytes";
  cloud::Record note("Note", cloud::RecordID{"n", zone});
  note.set("title", std::string("Hi"));
  note.set("flag", true);
  // Half a second past a whole one, to show that fractions survive: seconds become milliseconds on
  // the wire, 1700000000.5 to 1700000000500.
  note.set("when", Date{1700000000.5});
  note.set("file", cloud::AssetUpload{attachment});
  ASSERT_FALSE(embeddedSave(note));

  Map found = lookup("n");
  ASSERT_EQ(errorCode(found), "");
  EXPECT_EQ(key(found, "recordType"), Value("Note"));
  const Map& fields = key(found, "fields").asMap();
  EXPECT_EQ(jsonOf(key(fields, "title")), jsonOf(obj(R"({"value":"Hi","type":"STRING"})")));
  // A boolean has no type of its own in the answer: true comes back as the integer 1.
  EXPECT_EQ(jsonOf(key(fields, "flag")), jsonOf(obj(R"({"value":1,"type":"INT64"})")));
  EXPECT_EQ(jsonOf(key(fields, "when")),
            jsonOf(obj(R"({"value":1700000000500,"type":"TIMESTAMP"})")));
  // Not an upload of this server: the checksum is read from the stored copy.
  const Map& file = key(key(fields, "file").asMap(), "value").asMap();
  EXPECT_EQ(key(file, "fileChecksum"), Value(wireChecksumOf("embedded bytes")));
  // "embedded bytes" is 14 characters long.
  EXPECT_EQ(key(file, "size"), Value(int64_t{14}));

  // A later embedded save keeps the creation time the wire answers.
  int64_t created = key(key(found, "created").asMap(), "timestamp").asInt();
  // Saves the same record object again with a new title. The wire must show the same creation time
  // as before but a different change tag, so that a client can tell the record has changed.
  note.set("title", std::string("Again"));
  ASSERT_FALSE(embeddedSave(note));
  Map again = lookup("n");
  EXPECT_EQ(key(key(again, "created").asMap(), "timestamp").asInt(), created);
  EXPECT_NE(key(again, "recordChangeTag"), key(found, "recordChangeTag"));
}

TEST_F(SharedWithEmbedded, ARecordSavedOnTheWireIsFetchedByTheEmbeddedCloud) {
  // title is sent without a type and tags with one, to show what the embedded cloud makes of each.
  List saved =
      modify(R"({"zoneID":{"zoneName":"Notes"},"operations":[{"operationType":"create","record":)"
             R"({"recordName":"w","recordType":"Note","fields":{"title":{"value":"From the wire"},)"
             R"("tags":{"value":["a","b"],"type":"STRING_LIST"}}}}]})");
  ASSERT_EQ(errorCodes(saved), (std::vector<std::string>{""}));
  std::vector<cloud::Record> fetched = embeddedFetch();
  // Checked with ASSERT because the lines below index the first element.
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].recordID().recordName, "w");
  ASSERT_TRUE(fetched[0].get("title"));
  EXPECT_EQ(*fetched[0].get("title"), cloud::FieldValue(std::string("From the wire")));
  ASSERT_TRUE(fetched[0].get("tags"));
  // The list arrives as an OtherField that is compared by its type name alone, while the string
  // field above arrives with its value.
  EXPECT_EQ(*fetched[0].get("tags"), cloud::FieldValue(cloud::OtherField{"STRING_LIST"}));
}

}  // namespace
}  // namespace ck::server::testing
