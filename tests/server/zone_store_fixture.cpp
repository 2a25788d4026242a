/*
 * Prepares records through the embedded cloud and sends zone requests to the wire store, both
 * working on one store directory. Embedded saves and deletions are asynchronous operations that
 * are waited for, so their effect is in the store before a test sends its next request. Wire
 * answers are unpacked in stages: whole-request error or body, then the single zone entry, then
 * that entry's error code. A stage that finds the wrong shape records a test failure and returns
 * an empty map, so the test carries on.
 */
#include "zone_store_fixture.h"

#include <future>

#include "cloud/await.h"
#include "cloud/local/local_cloud.h"
#include "wire_reply_body.h"

namespace ck::server::testing {

// `db_` is obtained from `service_`, so `service_` must stay declared first in the class.
EmbeddedCloud::EmbeddedCloud(const std::string& storeDir, const std::string& container)
    : service_(cloud::local::makeLocalCloudService({storeDir, std::nullopt})),
      db_(service_->containerWithIdentifier(container)->privateCloudDatabase()) {}

void EmbeddedCloud::saveZone(const std::string& zone) {
  cloud::ZoneOutcome outcome = cloud::awaitSaveZone(*db_, cloud::ZoneID{zone});
  // The message is evaluated only when the check fails, which is when `failure` is needed.
  EXPECT_TRUE(outcome.ok()) << outcome.failure->localizedDescription;
}

void EmbeddedCloud::save(const std::string& zone, const std::vector<std::string>& names,
                         const std::string& type,
                         const std::vector<std::pair<std::string, cloud::FieldValue>>& extra) {
  auto op = std::make_shared<cloud::ModifyRecordsOperation>();
  op->savePolicy = cloud::SavePolicy::kAllKeys;
  for (const auto& name : names) {
    cloud::Record record(type, cloud::RecordID{name, cloud::ZoneID{zone}});
    record.set("title", name);
    for (const auto& [key, value] : extra) record.set(key, value);
    op->recordsToSave.push_back(std::move(record));
  }
  run(std::move(op));
}

void EmbeddedCloud::remove(const std::string& zone, const std::vector<std::string>& names) {
  auto op = std::make_shared<cloud::ModifyRecordsOperation>();
  // The list is optional and starts out absent; it has to be created before the loop can append
  // through it.
  op->recordIDsToDelete.emplace();
  for (const auto& name : names)
    op->recordIDsToDelete->push_back(cloud::RecordID{name, cloud::ZoneID{zone}});
  run(std::move(op));
}

void EmbeddedCloud::run(std::shared_ptr<cloud::ModifyRecordsOperation> op) {
  // The callback shares ownership of the promise, which keeps it alive until set_value has
  // returned, even if this thread has already woken up and left run.
  auto done = std::make_shared<std::promise<std::optional<cloud::Error>>>();
  auto result = done->get_future();
  // The callback has to be in place before the operation is added. It may run just once, since a
  // second set_value would throw.
  op->modifyRecordsResult = [done](std::optional<cloud::Error> error) {
    done->set_value(std::move(error));
  };
  db_->add(std::move(op));
  // This waits without a time limit, so an operation that never reports back hangs the test.
  std::optional<cloud::Error> error = result.get();
  EXPECT_FALSE(error) << error->localizedDescription;
}

Map ZoneStoreTest::zoneID(const std::string& name, const std::optional<std::string>& owner) {
  Map id{{"zoneName", name}};
  // Without an owner the key is left out altogether, which differs from sending an empty one.
  if (owner) id.set("ownerRecordName", *owner);
  return id;
}

Map ZoneStoreTest::bodyOf(const WireReply& reply) {
  if (const auto* error = std::get_if<cloud::web::ServerError>(&reply)) {
    ADD_FAILURE() << "request refused: " << error->serverErrorCode << " " << error->reason;
    return {};
  }
  std::optional<Map> body = answeredBody(reply);
  if (!body) ADD_FAILURE() << "the answer is not one JSON object";
  return body.value_or(Map{});
}

std::string ZoneStoreTest::requestErrorCode(const WireReply& reply) {
  // Errors inside single entries do not show here, since their reply is still a body;
  // entryErrorCode reads those.
  const auto* error = std::get_if<cloud::web::ServerError>(&reply);
  return error ? error->serverErrorCode : "";
}

Map ZoneStoreTest::onlyZone(const WireReply& reply) {
  Map body = bodyOf(reply);
  const Value* zones = body.find("zones");
  // The checks run left to right and each guards the next, so [0] is reached only in a list of
  // one.
  if (!zones || !zones->isList() || zones->asList().size() != 1 || !zones->asList()[0].isMap()) {
    ADD_FAILURE() << "the answer has not exactly one zone entry";
    return {};
  }
  return zones->asList()[0].asMap();
}

std::string ZoneStoreTest::entryErrorCode(const Map& entry) {
  const Value* code = entry.find("serverErrorCode");
  // The empty map from a failed onlyZone also gives "", but that failure is already recorded.
  return code && code->isString() ? code->asString() : "";
}

Map ZoneStoreTest::modifyZone(const std::string& operationType, const Map& id) {
  Map operation{{"operationType", operationType}, {"zone", Map{{"zoneID", id}}}};
  return onlyZone(store.zonesModify(kContainer, Map{{"operations", List{operation}}}));
}

Map ZoneStoreTest::lookupZone(const Map& id) {
  return onlyZone(store.zonesLookup(kContainer, Map{{"zones", List{id}}}));
}

Map ZoneStoreTest::changes(const Map& zoneRequest, const Map& topLevel,
                           const cloud::local::FaultPlan& plan) {
  Map body = topLevel;
  body.set("zones", List{zoneRequest});
  return onlyZone(store.changesZone(kContainer, body, plan));
}

}  // namespace ck::server::testing
