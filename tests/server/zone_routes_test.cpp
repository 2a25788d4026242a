// zones/modify, zones/lookup and zones/list: which zones each answers, with
// what errors, and what a zone's deletion takes with it.
#include <filesystem>
#include <fstream>

#include "server/wire_zone_id.h"
#include "zone_store_fixture.h"

namespace ck::server::testing {
namespace {

using ZoneRoutes = ZoneStoreTest;

// The steps share one store and depend on their order. Notes has to exist when it is looked up for
// another owner, to show that the owner alone causes the refusal, and the last two steps need it
// deleted.
TEST_F(ZoneRoutes, EachOperationAnswersItsZoneOrItsErrorInOrder) {
  const std::string other = "_someoneElse";
  struct Step {
    const char* what;
    const char* operation;  // "create", "delete" or "lookup"
    Map id;
    // The answer names an owner even when the request does not: the first step sends just a
    // zoneName and expects kUser back.
    std::string answeredOwner;
    const char* errorCode;  // "" for success
  };
  const Step steps[] = {
      {"create", "create", zoneID("Notes"), kUser, ""},
      {"create again", "create", zoneID("Notes"), kUser, ""},
      {"lookup naming the user as owner", "lookup", zoneID("Notes", kUser), kUser, ""},
      {"lookup of a missing zone", "lookup", zoneID("Missing"), kUser, "ZONE_NOT_FOUND"},
      {"create for another owner", "create", zoneID("Theirs", other), other, "ZONE_NOT_FOUND"},
      {"lookup for another owner", "lookup", zoneID("Notes", other), other, "ZONE_NOT_FOUND"},
      {"create of the default zone", "create", zoneID("_defaultZone"), kUser, "BAD_REQUEST"},
      {"lookup of the default zone", "lookup", zoneID("_defaultZone"), kUser, "BAD_REQUEST"},
      {"create without a zoneName: the default zone", "create", Map{}, kUser, "BAD_REQUEST"},
      {"delete", "delete", zoneID("Notes"), kUser, ""},
      {"lookup after delete", "lookup", zoneID("Notes"), kUser, "ZONE_NOT_FOUND"},
      {"delete of a missing zone", "delete", zoneID("Notes"), kUser, "ZONE_NOT_FOUND"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    std::string operation = step.operation;
    Map entry = operation == "lookup" ? lookupZone(step.id) : modifyZone(operation, step.id);
    const Value* named = step.id.find("zoneName");
    // An id without a zoneName is answered as _defaultZone, so the expected zoneID is built with
    // that name.
    std::string zoneName = named ? named->asString() : "_defaultZone";
    EXPECT_EQ(*entry.find("zoneID"), Value(zoneIDToWire(zoneName, step.answeredOwner)));
    EXPECT_EQ(entryErrorCode(entry), step.errorCode);
    // `!*step.errorCode` is true for the empty string, meaning success. A successful delete is
    // still excluded, since its entry carries no syncToken.
    bool answersZone = !*step.errorCode && operation != "delete";
    EXPECT_EQ(entry.contains("syncToken"), answersZone);
    if (answersZone) {
      EXPECT_EQ(*entry.find("atomic"), Value(true));
    }
  }
  // Nothing was created for the refused owner or the default zone.
  EXPECT_EQ(*bodyOf(store.zonesList(kContainer)).find("zones"), Value(List{}));
}

TEST_F(ZoneRoutes, CreatingAnExistingZoneKeepsItAndItsRecords) {
  // The token is copied into a string because the map it is read from is gone after this
  // statement.
  std::string token = createZone("Notes").find("syncToken")->asString();
  // `embedded` works on the same store directory, so it finds the zone that the wire request
  // created.
  embedded.save("Notes", {"a"});
  Map again = createZone("Notes");
  // Same incarnation, one change further.
  auto before = readSyncToken(token), after = readSyncToken(again.find("syncToken")->asString());
  // Both tokens are dereferenced next, so an unreadable one has to end the test here.
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->incarnation, before->incarnation);
  // The save of "a" between the two tokens accounts for the one step; creating the zone again must
  // not add a second.
  EXPECT_EQ(after->changeSeq, before->changeSeq + 1);
  EXPECT_EQ(changes({{"zoneID", zoneID("Notes")}}).find("records")->asList().size(), 1u);
}

TEST_F(ZoneRoutes, DeletingAZoneRemovesItsRecordsAndTheirAssetCopies) {
  std::string attachment = dir.file("attachment.bin");
  std::ofstream(attachment) << "attached bytes";
  embedded.saveZone("Notes");
  // `extra` goes to every record named, so both "a" and "b" hold the attachment.
  embedded.save("Notes", {"a", "b"}, "Note", {{"file", cloud::AssetUpload{attachment}}});
  auto copies = [&] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(backend.store().assetDirectory()))
      n += entry.is_regular_file() ? 1 : 0;
    return n;
  };
  // Without this check the zero below could pass with nothing ever copied. It asks for more than 0
  // and no exact number, so it does not matter whether two records with equal content share a
  // copy.
  ASSERT_GT(copies(), 0u);

  EXPECT_EQ(entryErrorCode(modifyZone("delete", zoneID("Notes"))), "");
  EXPECT_EQ(copies(), 0u);
  // The zone is created again under its old name so that its changes can be read; records that had
  // merely been hidden by the deletion would turn up here.
  createZone("Notes");
  EXPECT_EQ(changes({{"zoneID", zoneID("Notes")}}).find("records")->asList(), List{});
}

TEST_F(ZoneRoutes, ListAnswersEveryZoneOfTheContainerOnly) {
  createZone("Beta");
  createZone("Alpha");
  // Gamma goes into another container of the same store. It is sent through `store` directly
  // because modifyZone is tied to kContainer.
  Map elsewhere{{"operationType", "create"}, {"zone", Map{{"zoneID", zoneID("Gamma")}}}};
  bodyOf(store.zonesModify("iCloud.test.other", Map{{"operations", List{elsewhere}}}));

  List names;
  // The body is kept in a variable because the loop walks a list inside it.
  Map listed = bodyOf(store.zonesList(kContainer));
  for (const Value& zone : listed.find("zones")->asList()) {
    const Map& id = zone.asMap().find("zoneID")->asMap();
    EXPECT_EQ(*id.find("ownerRecordName"), Value(kUser));
    EXPECT_TRUE(zone.asMap().find("syncToken")->isString());
    names.push_back(*id.find("zoneName"));
  }
  // Beta was created first, so this also fixes that the answer is sorted by name and not by
  // creation.
  EXPECT_EQ(names, (List{"Alpha", "Beta"}));
}

TEST_F(ZoneRoutes, MalformedRequestsAreRefusedWholeAndChangeNothing) {
  // This operation is valid and stands first in the rows that hold a list. Refusing the request
  // for its second operation must therefore also keep the first from taking effect.
  Map create{{"operationType", "create"}, {"zone", Map{{"zoneID", zoneID("Notes")}}}};
  auto withZoneID = [](Value id) {
    return Map{{"operationType", "create"}, {"zone", Map{{"zoneID", std::move(id)}}}};
  };
  struct Case {
    const char* what;
    Value operations;
  };
  const Case modifyCases[] = {
      {"operations missing", Value()},
      {"operations not a list", Value(create)},
      {"operation not a dictionary", List{create, "create"}},
      {"unknown operationType",
       List{create, Map{{"operationType", "update"}, {"zone", Map{{"zoneID", zoneID("B")}}}}}},
      {"zone missing", List{create, Map{{"operationType", "delete"}}}},
      {"zoneID not a dictionary", List{create, withZoneID("Notes")}},
      {"zoneName empty", List{create, withZoneID(zoneID(""))}},
      {"zoneName not a string", List{create, withZoneID(Map{{"zoneName", 7}})}},
      {"owner not a string",
       List{create, withZoneID(Map{{"zoneName", "B"}, {"ownerRecordName", true}})}},
  };
  for (const auto& c : modifyCases) {
    SCOPED_TRACE(c.what);
    Map body;
    // A null Value stands for a key left out of the body, not for a JSON null sent to the server.
    if (!c.operations.isNull()) body.set("operations", c.operations);
    EXPECT_EQ(requestErrorCode(store.zonesModify(kContainer, body)), "BAD_REQUEST");
  }
  // Had any row above applied its leading create, Notes would be found here.
  EXPECT_EQ(entryErrorCode(lookupZone(zoneID("Notes"))), "ZONE_NOT_FOUND");

  // In turn: no `zones` key, a dictionary where a list belongs, and a list whose second entry is a
  // number. The valid first entry does not save the last request.
  const Value lookupCases[] = {Value(), Value(zoneID("Notes")), Value(List{zoneID("A"), 5})};
  for (const auto& zones : lookupCases) {
    Map body;
    if (!zones.isNull()) body.set("zones", zones);
    EXPECT_EQ(requestErrorCode(store.zonesLookup(kContainer, body)), "BAD_REQUEST");
  }
}

}  // namespace
}  // namespace ck::server::testing
