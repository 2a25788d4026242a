// records/modify on the wire store: what each operation type does to a
// record in each state, atomic and per-item batches, limits, and bodies it
// must refuse whole.
#include <chrono>
#include <thread>

#include "wire_store_fixture.h"

namespace ck::server::testing {
namespace {

using ck::testing::obj;

Map notesZone() { return Map{{"zoneName", "Notes"}}; }

Map intField(int64_t value) { return Map{{"value", value}, {"type", "INT64"}}; }

// A null tag leaves recordChangeTag out of the record altogether, so passing {} sends no tag
// rather than a null one. recordType goes with every operation, deletes included.
Map operation(const std::string& type, const std::string& name, const Value& tag, Map fields) {
  Map record{{"recordName", name}, {"recordType", "Note"}, {"fields", std::move(fields)}};
  if (!tag.isNull()) record.set("recordChangeTag", tag);
  return Map{{"operationType", type}, {"record", std::move(record)}};
}

// atomic is written into the body either way, so no test built on this relies on what the server
// assumes when it is absent.
Map request(List operations, bool atomic = true) {
  return Map{{"operations", std::move(operations)}, {"zoneID", notesZone()}, {"atomic", atomic}};
}

// The state a record is in before the operation, and the tag the client holds.
enum class Before { kNew, kLive, kStaleTag, kDeleted };

class RecordsModify : public WireStoreTest {
 protected:
  // Puts record `name` in `state` with fields a=1, b=2 while live; gives the
  // tag a client would hold.
  Value prepare(const std::string& name, Before state) {
    // The null Value handed back makes operation() omit the tag, as a client that has never seen
    // the record would.
    if (state == Before::kNew) return Value();
    Map fields{{"a", intField(1)}, {"b", intField(2)}};
    List created = modify(request({operation("create", name, {}, fields)}));
    // Read from the create's own answer, before the record changes again. Under kStaleTag it is
    // therefore one write behind, and under kDeleted it belongs to the last live state.
    Value tag = key(created.at(0).asMap(), "recordChangeTag");
    // Needs no tag, so it moves the record on while the caller still holds the create's tag. It
    // also leaves a third field, making the stored record a=1, b=2, c=9.
    if (state == Before::kStaleTag)
      modify(request({operation("forceUpdate", name, {}, Map{{"c", intField(9)}})}));
    if (state == Before::kDeleted) modify(request({operation("delete", name, tag, {})}));
    return tag;
  }
};

// When error and fields are both "", the operation must succeed but its fields are not compared:
// the row is a delete, or a save whose result is checked elsewhere.
struct OperationCase {
  const char* type;
  Before before;
  const char* error;   // "" for success
  const char* fields;  // the fields after a successful save, as JSON text
};

// Crosses seven operation types with four record states, 28 rows in all. Each row sends only b=3,
// together with whatever tag prepare() returned, so the same request shows whether a type checks
// the tag, merges or replaces, and needs the record to exist.
TEST_F(RecordsModify, EachOperationTypeOnEachRecordState) {
  // The live record holds a=1, b=2 and the request names only b=3. A merge keeps a and gives a=1,
  // b=3; a replacement drops a and gives b=3 alone.
  const char* kMerged = R"({"a":{"value":1,"type":"INT64"},"b":{"value":3,"type":"INT64"}})";
  const char* kOnlyB = R"({"b":{"value":3,"type":"INT64"}})";
  // The stale tag is sent with the force types too, and they never answer CONFLICT. On a missing
  // record forceUpdate and forceReplace create it, while forceDelete still answers NOT_FOUND. A
  // deleted name can be created again.
  const OperationCase cases[] = {
      {"create", Before::kNew, "", kOnlyB},
      {"create", Before::kLive, "EXISTS", ""},
      {"create", Before::kStaleTag, "EXISTS", ""},
      {"create", Before::kDeleted, "", kOnlyB},
      {"update", Before::kNew, "NOT_FOUND", ""},
      {"update", Before::kLive, "", kMerged},
      {"update", Before::kStaleTag, "CONFLICT", ""},
      {"update", Before::kDeleted, "NOT_FOUND", ""},
      {"forceUpdate", Before::kNew, "", kOnlyB},
      {"forceUpdate", Before::kLive, "", kMerged},
      {"forceUpdate", Before::kStaleTag, "", ""},  // keeps c as well
      {"forceUpdate", Before::kDeleted, "", kOnlyB},
      {"replace", Before::kNew, "NOT_FOUND", ""},
      {"replace", Before::kLive, "", kOnlyB},
      {"replace", Before::kStaleTag, "CONFLICT", ""},
      {"replace", Before::kDeleted, "NOT_FOUND", ""},
      {"forceReplace", Before::kNew, "", kOnlyB},
      {"forceReplace", Before::kLive, "", kOnlyB},
      {"forceReplace", Before::kStaleTag, "", kOnlyB},
      {"forceReplace", Before::kDeleted, "", kOnlyB},
      {"delete", Before::kNew, "NOT_FOUND", ""},
      {"delete", Before::kLive, "", ""},
      {"delete", Before::kStaleTag, "CONFLICT", ""},
      {"delete", Before::kDeleted, "NOT_FOUND", ""},
      {"forceDelete", Before::kNew, "NOT_FOUND", ""},
      {"forceDelete", Before::kLive, "", ""},
      {"forceDelete", Before::kStaleTag, "", ""},
      {"forceDelete", Before::kDeleted, "NOT_FOUND", ""},
  };
  int n = 0;
  for (const OperationCase& c : cases) {
    // All rows share one store, so each gets its own name, r0 to r27; a reused name would bring in
    // the state the previous row left.
    std::string name = "r" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.type) + " " + name);
    Value tag = prepare(name, c.before);
    // Taken after prepare(), whose own writes must not count as a change made by the operation
    // under test.
    std::string before = storeSnapshot();
    Map lookedUpBefore = lookup(name);

    List answer = modify(request({operation(c.type, name, tag, Map{{"b", intField(3)}})}));
    ASSERT_EQ(answer.size(), 1u);
    const Map& entry = answer[0].asMap();
    EXPECT_EQ(jsonOf(key(entry, "recordName")), jsonOf(name));
    EXPECT_EQ(errorCode(entry), c.error);
    Map now = lookup(name);
    // A non-empty error means the operation was refused, so the store, the lookup's outcome and
    // the tag must all be as before. The tag is compared with the earlier lookup and not with the
    // held one, since under kStaleTag those two differ.
    if (*c.error) {
      EXPECT_EQ(storeSnapshot(), before);
      EXPECT_EQ(errorCode(now), errorCode(lookedUpBefore));
      EXPECT_EQ(key(now, "recordChangeTag"), key(lookedUpBefore, "recordChangeTag"));
      continue;
    }
    // The shared ending "elete" matches both "delete" and "forceDelete", whose D differs in case.
    bool deletes = std::string(c.type).ends_with("elete");
    if (deletes) {
      EXPECT_EQ(key(entry, "deleted"), Value(true));
      EXPECT_EQ(errorCode(now), "NOT_FOUND");
      continue;
    }
    // The answer is the record as now stored, with a tag no earlier state had.
    EXPECT_EQ(entry, now);
    EXPECT_NE(jsonOf(key(now, "recordChangeTag")), jsonOf(tag));
    // Skipped for forceUpdate on kStaleTag, the one successful save with no expected fields in the
    // table; StaleTagForceUpdateKeepsFieldsItDoesNotName checks that result.
    if (*c.fields) {
      EXPECT_EQ(jsonOf(key(now, "fields")), jsonOf(obj(c.fields)));
    }
  }
}

// The create stores a=1, b=2, the forceUpdate inside prepare() adds c=9, and this one sets b=3.
// The result a=1, b=3, c=9 shows that the merge starts from the record as stored, not from the
// version the client last saw.
TEST_F(RecordsModify, StaleTagForceUpdateKeepsFieldsItDoesNotName) {
  prepare("r", Before::kStaleTag);
  modify(request({operation("forceUpdate", "r", {}, Map{{"b", intField(3)}})}));
  EXPECT_EQ(jsonOf(key(lookup("r"), "fields")),
            jsonOf(obj(R"({"a":{"value":1,"type":"INT64"},"b":{"value":3,"type":"INT64"},)"
                       R"("c":{"value":9,"type":"INT64"}})")));
}

TEST_F(RecordsModify, ANullFieldOrNullValueClearsIt) {
  modify(request({operation("create", "r", {}, Map{{"a", intField(1)}, {"b", intField(2)}})}));
  Value tag = key(lookup("r"), "recordChangeTag");
  // Covers both ways to clear a field: a is null itself, b is an object whose value is null.
  // Neither may remain as a key holding null. c comes without a type and must be answered as
  // STRING, taken from its value.
  Map fields = obj(R"({"a":null,"b":{"value":null},"c":{"value":"x"}})");
  modify(request({operation("update", "r", tag, fields)}));
  EXPECT_EQ(jsonOf(key(lookup("r"), "fields")),
            jsonOf(obj(R"({"c":{"value":"x","type":"STRING"}})")));
}

TEST_F(RecordsModify, CreationTimeIsKeptAcrossUpdatesAndNewAfterDeletion) {
  auto timestamp = [](const Map& record, const char* which) {
    return key(key(record, which).asMap(), "timestamp").asInt();
  };
  // The strict comparisons below need the clock to move between writes; without the pause two
  // writes could carry the same timestamp.
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  Map first = modify(request({operation("create", "r", {}, {})}))[0].asMap();
  EXPECT_EQ(timestamp(first, "created"), timestamp(first, "modified"));
  EXPECT_EQ(key(key(first, "created").asMap(), "userRecordName"), Value(kUser));
  pause();
  // Sends no fields at all, yet still counts as a modification: modified must advance while
  // created stays.
  Map updated = modify(request({operation("forceUpdate", "r", {}, {})}))[0].asMap();
  EXPECT_EQ(timestamp(updated, "created"), timestamp(first, "created"));
  EXPECT_GT(timestamp(updated, "modified"), timestamp(first, "modified"));
  pause();
  modify(request({operation("forceDelete", "r", {}, {})}));
  Map again = modify(request({operation("create", "r", {}, {})}))[0].asMap();
  // The new record must not inherit the creation time of the deleted one, so its created lies
  // after even the last modification of its predecessor.
  EXPECT_GT(timestamp(again, "created"), timestamp(updated, "modified"));
}

// The first and third items would succeed alone; only the create of "taken" is at fault. It
// reports its own error, the others ATOMIC_ERROR, and the unchanged snapshot shows that neither
// "a" was added nor "old" removed.
TEST_F(RecordsModify, AtomicBatchWritesNothingWhenAnyItemFails) {
  modify(request({operation("create", "taken", {}, {}), operation("create", "old", {}, {})}));
  std::string before = storeSnapshot();
  List answer =
      modify(request({operation("create", "a", {}, {}), operation("create", "taken", {}, {}),
                      operation("forceDelete", "old", {}, {})}));
  EXPECT_EQ(errorCodes(answer),
            (std::vector<std::string>{"ATOMIC_ERROR", "EXISTS", "ATOMIC_ERROR"}));
  EXPECT_EQ(storeSnapshot(), before);
}

TEST_F(RecordsModify, PerItemBatchWritesTheItemsThatSucceed) {
  modify(request({operation("create", "taken", {}, {})}));
  // Failures stand between two good creates, so the last item shows that processing goes on after
  // an error. The update carries a tag for a record that does not exist, which must give NOT_FOUND
  // and not CONFLICT.
  List answer =
      modify(request({operation("create", "a", {}, {}), operation("create", "taken", {}, {}),
                      operation("update", "missing", "tag", {}), operation("create", "b", {}, {})},
                     false));
  EXPECT_EQ(errorCodes(answer), (std::vector<std::string>{"", "EXISTS", "NOT_FOUND", ""}));
  EXPECT_EQ(errorCode(lookup("a")), "");
  EXPECT_EQ(errorCode(lookup("b")), "");
  EXPECT_EQ(errorCode(lookup("missing")), "NOT_FOUND");
}

TEST_F(RecordsModify, FaultPlanFailsTheNamedRecordOnly) {
  // The rule matches on the record name, so "a" in the same batch is untouched. Its code 7 is
  // answered as THROTTLED, and its retryAfter is passed on in that record's entry.
  cloud::local::FaultPlan plan =
      faults(R"({"rules":[{"op":"modify","record":"b","code":7,"retryAfter":3}]})");
  WireReply reply = modifyReply(
      request({operation("create", "a", {}, {}), operation("create", "b", {}, {})}, false), plan);
  List answer = recordsOf(reply);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(errorCodes(answer), (std::vector<std::string>{"", "THROTTLED"}));
  EXPECT_EQ(key(answer[1].asMap(), "retryAfter").numberAsDouble(), 3.0);
  EXPECT_EQ(errorCode(lookup("b")), "NOT_FOUND");

  // The same plan is used again and must still hit "b": a rule is not spent by its first match. In
  // an atomic batch the injected fault acts like a real one and also keeps "c" from being written.
  reply = modifyReply(request({operation("create", "c", {}, {}), operation("create", "b", {}, {})}),
                      plan);
  EXPECT_EQ(errorCodes(recordsOf(reply)), (std::vector<std::string>{"ATOMIC_ERROR", "THROTTLED"}));
  EXPECT_EQ(errorCode(lookup("c")), "NOT_FOUND");
}

TEST_F(RecordsModify, LimitsOnOperationsAndRecordSize) {
  List many;
  // Creates r0 to r200, 201 operations, one above the limit of 200.
  for (int i = 0; i < 201; ++i)
    many.push_back(operation("create", "r" + std::to_string(i), {}, {}));
  WireReply tooMany = modifyReply(request(many));
  ASSERT_TRUE(std::holds_alternative<cloud::web::ServerError>(tooMany));
  EXPECT_EQ(std::get<1>(tooMany).serverErrorCode, "BAD_REQUEST");
  EXPECT_NE(std::get<1>(tooMany).reason.find("200"), std::string::npos);
  // The first operation is looked up to show that the request was refused whole, not cut down to
  // its first 200 items.
  EXPECT_EQ(errorCode(lookup("r0")), "NOT_FOUND");

  // Dropping r200 leaves exactly 200 operations, which must pass. The names can be reused because
  // the refused request created none of them.
  many.pop_back();
  EXPECT_EQ(modify(request(many)).size(), 200u);
  EXPECT_EQ(errorCode(lookup("r199")), "");

  // The value alone is 1,048,576 characters, so the record is refused for its size. The error
  // belongs to that item: with atomic off, "small" in the same request is saved.
  std::string big(1 << 20, 'x');
  List answer = modify(request({operation("create", "big", {}, Map{{"s", Map{{"value", big}}}}),
                                operation("create", "small", {}, {})},
                               false));
  EXPECT_EQ(errorCodes(answer), (std::vector<std::string>{"BAD_REQUEST", ""}));
  EXPECT_EQ(errorCode(lookup("big")), "NOT_FOUND");
}

TEST_F(RecordsModify, MalformedBodiesAreRefusedWholeAndWriteNothing) {
  const char* kOk = R"("zoneID":{"zoneName":"Notes"})";
  // Two entries are written as a pair of adjacent literals with no comma between them, which the
  // compiler joins into one body. Adding a comma there would turn each into two broken texts.
  const std::string bodies[] = {
      R"({})",
      R"({"operations":{}})",
      R"({"operations":[1]})",
      R"({"operations":[{"operationType":"create"}]})",
      R"({"operations":[{"operationType":"upsert","record":{"recordName":"x","recordType":"T"}}]})",
      R"({"operations":[{"operationType":7,"record":{"recordName":"x","recordType":"T"}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordType":"T"}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordName":"","recordType":"T"}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordName":5,"recordType":"T"}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordName":"x"}}]})",
      R"({"operations":[{"operationType":"forceUpdate","record":{"recordName":"x"}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordName":"x","recordType":1}}]})",
      R"({"operations":[{"operationType":"update","record":{"recordName":"x","recordChangeTag":1}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordName":"x","recordType":"T","fields":[]}}]})",
      R"({"operations":[{"operationType":"create","record":{"recordName":"x","recordType":"T"}},)"
      R"({"operationType":"forceDelete","record":{"recordName":"x"}}]})",
      R"({"operations":[],"atomic":"yes"})",
      R"({"operations":[],"desiredKeys":"a"})",
      R"({"operations":[{"operationType":"create","record":{"recordName":"x","recordType":"T"},)"
      R"("desiredKeys":[1]}]})",
      R"({"operations":[],"zoneID":"Notes"})",
      R"({"operations":[],"zoneID":{"zoneName":5}})",
      R"({"operations":[],"zoneID":{"zoneName":"Notes","ownerRecordName":5}})",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    Map parsed = obj(body);
    // Bodies without a zone get the valid Notes zone, so that the refusal can only come from the
    // part under test. The last three bring their own malformed zoneID, which must stay as it is.
    if (!parsed.contains("zoneID"))
      parsed.set("zoneID", obj("{" + std::string(kOk) + "}").find("zoneID")->asMap());
    std::string before = storeSnapshot();
    WireReply reply = modifyReply(parsed);
    // Must be an ASSERT: std::get<1> below throws when the reply holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<cloud::web::ServerError>(reply));
    EXPECT_EQ(std::get<1>(reply).serverErrorCode, "BAD_REQUEST");
    EXPECT_EQ(std::get<1>(reply).httpStatus, 400);
    EXPECT_EQ(storeSnapshot(), before);
  }
}

// An unknown zone is not a malformed request: the reply still lists every record, each with its
// own ZONE_NOT_FOUND. The third zone has the right name but another owner, so the owner is part of
// what identifies a zone.
TEST_F(RecordsModify, ZonesTheStoreDoesNotHoldFailEachRecord) {
  const char* zones[] = {
      R"({"zoneName":"Elsewhere"})",
      R"({"zoneName":"_defaultZone"})",
      R"({"zoneName":"Notes","ownerRecordName":"_someoneElse"})",
  };
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    Map body = request({operation("create", "a", {}, {}), operation("create", "b", {}, {})}, false);
    body.set("zoneID", obj(zone));
    EXPECT_EQ(errorCodes(modify(body)),
              (std::vector<std::string>{"ZONE_NOT_FOUND", "ZONE_NOT_FOUND"}));
  }
  // Naming the signed-in user as owner must reach the same zone as leaving the owner out.
  Map body = request({operation("create", "a", {}, {})});
  body.set("zoneID", Map{{"zoneName", "Notes"}, {"ownerRecordName", kUser}});
  EXPECT_EQ(errorCodes(modify(body)), (std::vector<std::string>{""}));
}

TEST_F(RecordsModify, DesiredKeysLimitTheFieldsAnswered) {
  Map fields{{"a", intField(1)}, {"b", intField(2)}};
  Map body = request({operation("create", "r", {}, fields), operation("create", "s", {}, fields)});
  body.set("desiredKeys", List{"b"});
  // The list on an operation takes precedence over the one on the request. r has none and falls
  // back to the request's, answering only b; s has an empty list, which means no fields and not
  // all of them.
  body.find("operations")->asList()[1].asMap().set("desiredKeys", List{});
  List answer = modify(body);
  EXPECT_EQ(jsonOf(key(answer[0].asMap(), "fields")),
            jsonOf(obj(R"({"b":{"value":2,"type":"INT64"}})")));
  EXPECT_EQ(jsonOf(key(answer[1].asMap(), "fields")), jsonOf(Map{}));
}

}  // namespace
}  // namespace ck::server::testing
