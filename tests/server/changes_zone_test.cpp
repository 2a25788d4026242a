// changes/zone: pages of a zone's changes, the tokens that continue them,
// what each page holds, and the zone-level errors.
#include <fstream>
#include <set>

#include "server/wire_zone_id.h"
#include "zone_store_fixture.h"

namespace ck::server::testing {
namespace {

// Tests how a zone's changes are read in pages that sync tokens link together. Most tests save or
// delete records through the embedded cloud, ask for changes through the fixture, and feed the
// token of one page into the next request. A problem with one zone comes back as an error in that
// zone's entry, while a malformed body is refused as a whole. Small helpers reduce an entry to
// names and flags, so that the expected pages can be written as short lists.
class ChangesZone : public ZoneStoreTest {
 protected:
  ChangesZone() { createZone("Notes"); }

  // Without a token the key is left out altogether, which asks for the zone from its beginning. An
  // empty string would not do the same: it is refused as a bad token.
  Map zoneRequest(const std::optional<std::string>& syncToken = {}) const {
    Map request{{"zoneID", zoneID("Notes")}};
    if (syncToken) request.set("syncToken", *syncToken);
    return request;
  }
  static const List& records(const Map& entry) { return entry.find("records")->asList(); }
  static std::string tokenOf(const Map& entry) { return entry.find("syncToken")->asString(); }
  static bool moreComing(const Map& entry) { return entry.find("moreComing")->asBool(); }
  // Each entry's recordName, with " deleted" after a tombstone's and
  // " error CODE" after a failed record's.
  static std::vector<std::string> summary(const Map& entry) {
    // Keeps the order of the page, so comparing summaries also checks the order in which changes
    // are answered.
    std::vector<std::string> out;
    for (const Value& record : records(entry)) {
      const Map& r = record.asMap();
      std::string line = r.find("recordName")->asString();
      // A live record may lack the deleted key, so the pointer is tested before the value.
      if (const Value* deleted = r.find("deleted"); deleted && *deleted == Value(true))
        line += " deleted";
      if (!entryErrorCode(r).empty()) line += " error " + entryErrorCode(r);
      out.push_back(line);
    }
    return out;
  }
  static std::vector<std::string> fieldNames(const Value& record) {
    std::vector<std::string> names;
    for (const auto& field : record.asMap().find("fields")->asMap()) names.push_back(field.key);
    return names;
  }
  cloud::local::FaultPlan planOf(const std::string& json) const {
    // The temporary stream is closed at the end of this statement, so the plan is completely
    // written before load() reads it.
    std::ofstream(dir.file("faults.json")) << json;
    return cloud::local::FaultPlan::load(dir.file("faults.json"));
  }
};

TEST_F(ChangesZone, PagesDeliverEveryRecordOnceAndTheLastOneSaysNoMoreComing) {
  std::vector<std::string> names;
  for (int i = 0; i < 450; ++i) names.push_back("note-" + std::to_string(i));
  // Three saves of 150 records against pages of 200, so a page boundary falls inside a save: the
  // first page ends 50 records into the second save.
  for (size_t from = 0; from < names.size(); from += 150)
    embedded.save("Notes", {names.begin() + from, names.begin() + from + 150});

  // A multiset keeps duplicates, so a record delivered on two pages makes the final comparison
  // fail, as does a missing one.
  std::multiset<std::string> seen;
  std::vector<size_t> pageSizes;
  std::vector<bool> more;
  std::optional<std::string> token;
  do {
    Map page = changes(zoneRequest(token), Map{{"resultsLimit", 200}});
    ASSERT_EQ(entryErrorCode(page), "");
    for (const auto& name : summary(page)) seen.insert(name);
    pageSizes.push_back(records(page).size());
    // The loop continues on this flag, and the cap of five pages keeps a flag that never turns
    // false from hanging the test.
    more.push_back(moreComing(page));
    token = tokenOf(page);
  } while (more.back() && pageSizes.size() < 5);

  EXPECT_EQ(pageSizes, (std::vector<size_t>{200, 200, 50}));
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(seen, std::multiset<std::string>(names.begin(), names.end()));
  // The last token is the zone's current one: nothing follows it.
  EXPECT_EQ(records(changes(zoneRequest(token))), List{});
}

TEST_F(ChangesZone, DeletionsAreReportedOnlyToAHolderOfAToken) {
  embedded.save("Notes", {"a", "b", "c"});
  // Taken while b still exists. Its holder has to be told of the deletion, while a reader without
  // a token never knew b and gets only the live records.
  std::string token = tokenOf(changes(zoneRequest()));
  embedded.remove("Notes", {"b"});
  embedded.save("Notes", {"d"});

  EXPECT_EQ(summary(changes(zoneRequest())), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(summary(changes(zoneRequest(token))), (std::vector<std::string>{"b deleted", "d"}));
}

TEST_F(ChangesZone, TokensTheZoneCannotContinueFromAreZoneLevelBadRequests) {
  embedded.save("Notes", {"a"});
  std::string current = tokenOf(changes(zoneRequest()));
  // Decoded so that a token with a chosen position can be built for one of the cases below.
  auto position = readSyncToken(current);
  ASSERT_TRUE(position);
  createZone("Other");
  std::string otherZones = tokenOf(changes({{"zoneID", zoneID("Other")}}));
  // Re-created at the same position: the old incarnation's token is stale.
  modifyZone("delete", zoneID("Notes"));
  // The new zone has the same name and gets the same save as the old one, so name and position
  // cannot tell the two apart; only the incarnation in the token does.
  createZone("Notes");
  embedded.save("Notes", {"a"});

  struct Case {
    const char* what;
    Value token;
  };
  const Case cases[] = {
      {"token of the deleted incarnation", current},
      {"token of another zone", otherZones},
      {"ahead of the zone", syncTokenOf({position->incarnation, position->changeSeq + 5})},
      {"not Base64", "not a token!"},
      {"Base64 of other bytes", "Z2FyYmFnZQ=="},
      {"empty", ""},
      {"not a string", 42},
  };
  // Each token is put into an otherwise valid request. The entry has to name the zone and give a
  // reason that mentions the sync token, and it must not contain a records key, not even an empty
  // one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Map request = zoneRequest();
    request.set("syncToken", c.token);
    Map entry = changes(request);
    EXPECT_EQ(entryErrorCode(entry), "BAD_REQUEST");
    EXPECT_NE(entry.find("reason")->asString().find("sync token"), std::string::npos);
    EXPECT_EQ(*entry.find("zoneID"), Value(zoneIDToWire("Notes", kUser)));
    EXPECT_FALSE(entry.contains("records"));
  }
  // Errors of the zone itself, asked for without a token: an unknown zone is not found, while the
  // default zone is a bad request.
  EXPECT_EQ(entryErrorCode(changes({{"zoneID", zoneID("Missing")}})), "ZONE_NOT_FOUND");
  EXPECT_EQ(entryErrorCode(changes({{"zoneID", zoneID("_defaultZone")}})), "BAD_REQUEST");
}

TEST_F(ChangesZone, DesiredKeysAndRecordTypesNarrowWhatIsAnswered) {
  embedded.save("Notes", {"n1"}, "Note", {{"body", std::string("text")}});
  embedded.save("Notes", {"d1"}, "Doc", {{"body", std::string("text")}});
  std::string token = tokenOf(changes(zoneRequest()));
  embedded.save("Notes", {"n2"}, "Note");
  embedded.remove("Notes", {"d1"});

  // The request's keys are defaults; the zone's own override them.
  Map onlyNotes = zoneRequest();
  onlyNotes.set("desiredRecordTypes", List{"Note"});
  // desiredKeys is given at the top level and desiredRecordTypes on the zone, and both take effect
  // together: the Doc record is left out and n1 keeps only its body field.
  Map page = changes(onlyNotes, Map{{"desiredKeys", List{"body"}}});
  EXPECT_EQ(summary(page), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(fieldNames(records(page)[0]), (std::vector<std::string>{"body"}));

  // Now both levels name keys, and the zone's "title" wins over the request's "body"; the two
  // lists are not merged.
  onlyNotes.set("desiredKeys", List{"title"});
  EXPECT_EQ(fieldNames(records(changes(onlyNotes, Map{{"desiredKeys", List{"body"}}}))[0]),
            (std::vector<std::string>{"title"}));

  // Deletions come whatever the types: the client no longer knows them.
  Map since = zoneRequest(token);
  since.set("desiredRecordTypes", List{"Note"});
  // d1 is a Doc and the filter asks for Notes, yet its deletion is reported. The entries follow
  // the order of the changes, n2 saved first and d1 removed after.
  EXPECT_EQ(summary(changes(since)), (std::vector<std::string>{"n2", "d1 deleted"}));
}

// The changes in order are n1, d1, d2, n2, d3. With a limit of 1 the first page gives n1 and
// promises more because n2 follows. The second skips d1 and d2 to reach n2 and says nothing more
// is coming, since only d3 is left and the filter drops it.
TEST_F(ChangesZone, AFilteredPageCountsOnlyTheRecordsItAnswers) {
  embedded.save("Notes", {"n1"}, "Note");
  embedded.save("Notes", {"d1", "d2"}, "Doc");
  embedded.save("Notes", {"n2"}, "Note");
  embedded.save("Notes", {"d3"}, "Doc");

  Map request = zoneRequest();
  request.set("desiredRecordTypes", List{"Note"});
  request.set("resultsLimit", 1);
  Map first = changes(request);
  EXPECT_EQ(summary(first), (std::vector<std::string>{"n1"}));
  EXPECT_TRUE(moreComing(first));
  request.set("syncToken", tokenOf(first));
  Map second = changes(request);
  EXPECT_EQ(summary(second), (std::vector<std::string>{"n2"}));
  EXPECT_FALSE(moreComing(second));
}

TEST_F(ChangesZone, MalformedRequestsAreRefusedWhole) {
  struct Case {
    const char* what;
    Map body;
  };
  // Puts the bad key inside the zone's entry; the next helper puts it beside the zones list. Both
  // levels accept the same options, so both have to check them.
  auto withZoneKey = [this](const char* key, Value value) {
    Map zone = zoneRequest();
    zone.set(key, std::move(value));
    return Map{{"zones", List{zone}}};
  };
  auto withTopKey = [this](const char* key, Value value) {
    return Map{{"zones", List{zoneRequest()}}, {key, std::move(value)}};
  };
  // resultsLimit is tried just outside its range: 0 and 201 are refused, while 1 and 200 are used
  // successfully in other tests.
  const Case cases[] = {
      {"zones missing", Map{}},
      {"zones not a list", Map{{"zones", zoneRequest()}}},
      {"zone entry not a dictionary", Map{{"zones", List{"Notes"}}}},
      {"zoneID not a dictionary", Map{{"zones", List{Map{{"zoneID", "Notes"}}}}}},
      {"resultsLimit 0", withZoneKey("resultsLimit", 0)},
      {"resultsLimit 201", withTopKey("resultsLimit", 201)},
      {"resultsLimit fractional", withZoneKey("resultsLimit", 1.5)},
      {"resultsLimit text", withZoneKey("resultsLimit", "10")},
      {"desiredKeys not a list", withTopKey("desiredKeys", "title")},
      {"desiredRecordTypes not strings", withZoneKey("desiredRecordTypes", List{1})},
      {"desiredRecordTypes not a list", withTopKey("desiredRecordTypes", "Note")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls the store directly, because the whole reply is an error here and there is no zone
    // entry to look into.
    EXPECT_EQ(requestErrorCode(store.changesZone(kContainer, c.body, {})), "BAD_REQUEST");
  }
}

TEST_F(ChangesZone, PlannedRecordErrorsShowInThePage) {
  embedded.save("Notes", {"a", "b", "c"});
  Map page = changes(zoneRequest(), {},
                     planOf(R"({"rules": [{"op": "fetchChanges", "record": "b", "code": 11}]})"));
  EXPECT_EQ(summary(page), (std::vector<std::string>{"a", "b error NOT_FOUND", "c"}));
  EXPECT_FALSE(moreComing(page));
}

// A plan's moreComing cuts every page to one record, whatever the request's
// limit: the client follows moreComing, and the pages end.
TEST_F(ChangesZone, PlannedMoreComingGivesPagesOfOneRecordThatEnd) {
  embedded.save("Notes", {"a", "b", "c"});
  cloud::local::FaultPlan plan = planOf(R"({"rules": [{"op": "fetchChanges", "moreComing": true},
                                          {"op": "fetchChanges", "record": "b", "code": 11}]})");
  std::vector<std::vector<std::string>> pages;
  std::vector<bool> more;
  std::optional<std::string> token;
  do {
    Map page = changes(zoneRequest(token), Map{{"resultsLimit", 200}}, plan);
    pages.push_back(summary(page));
    more.push_back(moreComing(page));
    token = tokenOf(page);
  } while (more.back() && pages.size() < 10);
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{{"a"}, {"b error NOT_FOUND"}, {"c"}}));
  EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
  // Without the rule, the last token is where the zone is.
  EXPECT_EQ(records(changes(zoneRequest(token))), List{});
}

// The zone as well as its records come from the embedded cloud here, not from a zone request to
// the server.
TEST_F(ChangesZone, TokensContinueAcrossSavesOfTheEmbeddedCloud) {
  embedded.saveZone("Shared");
  embedded.save("Shared", {"a", "b"});
  Map shared{{"zoneID", zoneID("Shared")}};
  Map first = changes(shared);
  EXPECT_EQ(summary(first), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*records(first)[0].asMap().find("recordType"), Value("Note"));

  // b is saved a second time and has to appear once in the next page, at its new position. a is
  // removed last, so its tombstone closes the page.
  embedded.save("Shared", {"b", "c"});
  embedded.remove("Shared", {"a"});
  shared.set("syncToken", tokenOf(first));
  Map second = changes(shared);
  EXPECT_EQ(summary(second), (std::vector<std::string>{"b", "c", "a deleted"}));

  shared.set("syncToken", tokenOf(second));
  EXPECT_EQ(records(changes(shared)), List{});
}

}  // namespace
}  // namespace ck::server::testing
