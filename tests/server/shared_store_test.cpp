// One store used by the embedded helper and by the server at once: what one
// side writes, the other reads.
#include <gtest/gtest.h>

#include "base/json_write.h"
#include "server_fixture.h"
#include "support/cloud_env.h"
#include "support/helper_process.h"

namespace ck::server::testing {
namespace {

using namespace std::chrono_literals;
using ck::testing::CloudEnv;
using ck::testing::HelperProcess;
using ck::testing::nextReply;

class SharedStoreTest : public ServerFixture {
 protected:
  // This has to happen before startServer(), which the test body calls later. The member cloud_ is
  // already built when the constructor body runs, so its store path can be handed to the base
  // class here.
  SharedStoreTest() {
    store_ = cloud_.store;
    container_ = "iCloud.app.corvantis.notes";  // the helper's default
  }
  CloudEnv cloud_;
};

// Follows fields, then the field's name, then "value", and gives nullptr as soon as a step is
// missing or is not a map. The pointer leads into the record, so it is good only while the record
// lives.
const Value* fieldValue(const Map& record, const std::string& field) {
  const Value* fields = record.find("fields");
  if (!fields || !fields->isMap()) return nullptr;
  const Value* wire = fields->asMap().find(field);
  return wire && wire->isMap() ? wire->asMap().find("value") : nullptr;
}

TEST_F(SharedStoreTest, ANotePushedByTheHelperIsFetchedThroughTheServerAndBack) {
  startServer();
  HelperProcess helper({}, cloud_.env());
  helper.write("{\"cmd\":\"hello\",\"req\":0}\n");
  Map hello = nextReply(helper, 60s);
  // A missing "ok" is compared as an empty Value, so the test fails with the whole reply printed
  // instead of dereferencing null.
  ASSERT_EQ(hello.find("ok") ? *hello.find("ok") : Value(), Value(true)) << *writeJson(hello);
  helper.write(
      R"({"cmd":"push","req":1,"notes":[{"name":"n1","fields":{"title":"From the helper"}}]})"
      "\n");
  Map pushed = nextReply(helper, 60s);
  ASSERT_EQ(pushed.find("saved") ? *pushed.find("saved") : Value(), Value(1)) << *writeJson(pushed);

  // The helper's note is looked for in the production environment, so both calls to the server
  // name it explicitly.
  Answer changes = call("POST", "changes/zone",
                        R"({"zones": [{"zoneID": {"zoneName": "Corvantis"}}]})", "production");
  ASSERT_EQ(changes.status, 200) << changes.text;
  const Map& zone = changes.body->find("zones")->asList().at(0).asMap();
  const List& records = zone.find("records")->asList();
  ASSERT_EQ(records.size(), 1u) << changes.text;
  const Map& note = records[0].asMap();
  EXPECT_EQ(note.find("recordName")->asString(), "n1");
  EXPECT_EQ(note.find("recordType")->asString(), "Note");
  ASSERT_TRUE(fieldValue(note, "title"));
  EXPECT_EQ(fieldValue(note, "title")->asString(), "From the helper");

  // No record n2 exists yet, so forceUpdate has to create it, not just overwrite.
  Answer saved = call("POST", "records/modify",
                      R"({"zoneID": {"zoneName": "Corvantis"}, "operations": [
                          {"operationType": "forceUpdate", "record": {"recordName": "n2",
                           "recordType": "Note", "fields": {"title": {"value": "From the server",
                           "type": "STRING"}}}}]})",
                      "production");
  ASSERT_EQ(saved.status, 200) << saved.text;
  ASSERT_TRUE(fieldValue(saved.body->find("records")->asList().at(0).asMap(), "title"))
      << saved.text;

  helper.write("{\"cmd\":\"pull\",\"req\":2}\n");
  // Keyed by name, so the order in which the notes arrive does not matter.
  std::map<std::string, std::string> events;
  // The first reply without a "name" ends the pull and is not stored.
  for (Map event = nextReply(helper, 60s); event.find("name"); event = nextReply(helper, 60s))
    events[event.find("name")->asString()] = *writeJson(event);
  EXPECT_EQ(events["n2"],
            R"({"req":2,"kind":"note","name":"n2","fields":{"title":"From the server"}})");
  // The pull brings back n1, the helper's own note, as well as n2. The lookup above adds an empty
  // n2 entry if none came, so this count relies on that check to prove n2 arrived.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(helper.finish(), 0);
}

}  // namespace
}  // namespace ck::server::testing
