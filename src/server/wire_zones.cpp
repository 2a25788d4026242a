// zones/modify, zones/lookup and zones/list over the local cloud's zones.
#include <vector>

#include "cloud/local/local_errors.h"
#include "cloud/local/zone_operations.h"
#include "cloud/local/zone_table.h"
#include "server/wire_store.h"
#include "server/wire_zone_id.h"

namespace ck::server {

using cloud::local::Connection;
using cloud::local::LocalBackend;
using cloud::local::Statement;
using cloud::local::Transaction;
using cloud::web::ServerError;

namespace {

// One entry of zones/modify after checking; create false means delete.
struct ZoneOperation {
  bool create = false;
  RequestedZone zone;
};

// Checks only the shape of an operation. A zone that is well formed but refused still passes, with
// its refusal kept for the answer.
std::variant<ZoneOperation, ServerError> readZoneOperation(const Value& operation,
                                                           const std::string& userRecordName) {
  if (!operation.isMap()) return badRequest("each operation must be a dictionary");
  const Value* type = operation.asMap().find("operationType");
  if (!type || !type->isString() || (type->asString() != "create" && type->asString() != "delete"))
    return badRequest("operationType must be \"create\" or \"delete\"");
  const Value* zone = operation.asMap().find("zone");
  if (!zone || !zone->isMap()) return badRequest("each operation needs a zone dictionary");
  auto requested = readZoneID(zone->asMap().find("zoneID"), userRecordName);
  if (auto* error = std::get_if<ServerError>(&requested)) return std::move(*error);
  return ZoneOperation{type->asString() == "create", std::get<RequestedZone>(std::move(requested))};
}

// Creates the zone when absent, as the embedded cloud saves a zone, and
// answers it as it is now.
Map createZoneEntry(LocalBackend& backend, const std::string& container,
                    const RequestedZone& requested) {
  try {
    auto db = backend.store().connect();
    // The search and the insert share one write transaction, so the zone's absence is established
    // in the same unit of work that creates it.
    Transaction tx(*db, Transaction::Kind::kWrite);
    auto row = cloud::local::findZone(*db, container, requested.zone);
    if (!row) {
      cloud::local::createZone(*db, container, requested.zone);
      // Read back because the answer's syncToken needs the incarnation and change count of the new
      // row. A zone that already existed skips this and is answered unchanged, so repeating a
      // create succeeds.
      row = cloud::local::findZone(*db, container, requested.zone);
    }
    // Committed before the entry is built: if the commit throws, the client gets an error entry
    // and not a zone that was never saved.
    tx.commit();
    return zoneToWire(requested.wireID, *row);
  } catch (const std::exception&) {
    return zoneErrorEntry(requested, serverErrorOf(cloud::local::cloudErrorOfCaughtFailure()));
  }
}

// The embedded cloud's own delete: records, their asset copies and the zone.
// It runs on this thread and calls back before it returns.
Map deleteZoneEntry(LocalBackend& backend, const std::string& container,
                    const RequestedZone& requested) {
  // Filled by the callback through a reference to this local, which works only because the
  // callback has run by the time runDeleteZone returns. Left empty, it means the delete succeeded.
  std::optional<cloud::Error> failure;
  cloud::local::runDeleteZone(
      backend, container, requested.zone,
      [&failure](std::optional<cloud::ZoneID>, std::optional<cloud::Error> error) {
        failure = std::move(error);
      });
  if (failure) return zoneErrorEntry(requested, serverErrorOf(*failure));
  return Map{{"zoneID", requested.wireID}, {"deleted", true}};
}

// Opens no transaction of its own; it reads in the caller's, so that several lookups see the same
// state.
Map lookupZoneEntry(Connection& db, const std::string& container, const RequestedZone& requested) {
  auto row = cloud::local::findZone(db, container, requested.zone);
  return row ? zoneToWire(requested.wireID, *row) : zoneNotFoundEntry(requested);
}

}  // namespace

// Entries come back in the order of the operations, one for each. Every operation stands alone: if
// the second of three fails, the first stays done and the third still runs. Creating and then
// deleting one zone in a single request gives two entries.
WireReply WireStore::zonesModify(const std::string& container, const Map& body) {
  const Value* operations = body.find("operations");
  if (!operations || !operations->isList()) return badRequest("operations must be a list");
  // Every operation is read before any runs, so a malformed request changes nothing.
  std::vector<ZoneOperation> pending;
  for (const Value& operation : operations->asList()) {
    auto read = readZoneOperation(operation, userRecordName_);
    if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
    pending.push_back(std::get<ZoneOperation>(std::move(read)));
  }
  List zones;
  for (const ZoneOperation& operation : pending) {
    const RequestedZone& zone = operation.zone;
    // Comes before either action, since a refused zone has no valid store key. Deleting the
    // default zone thus ends here with a BAD_REQUEST entry and never reaches the backend.
    if (zone.refusal)
      zones.emplace_back(zoneErrorEntry(zone, *zone.refusal));
    else if (operation.create)
      zones.emplace_back(createZoneEntry(backend_, container, zone));
    else
      zones.emplace_back(deleteZoneEntry(backend_, container, zone));
  }
  return Map{{"zones", std::move(zones)}};
}

WireReply WireStore::zonesLookup(const std::string& container, const Map& body) {
  const Value* wanted = body.find("zones");
  if (!wanted || !wanted->isList()) return badRequest("zones must be a list of zoneIDs");
  // All zoneIDs are read before the store is opened, so a malformed one is answered without a
  // connection.
  std::vector<RequestedZone> requested;
  for (const Value& zoneID : wanted->asList()) {
    auto read = readZoneID(&zoneID, userRecordName_);
    if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
    requested.push_back(std::get<RequestedZone>(std::move(read)));
  }
  try {
    auto db = backend_.store().connect();
    // One read transaction covers the list, so the syncTokens in an answer belong to the same
    // moment. Unlike in zonesModify, a thrown failure replaces the whole answer, and entries
    // already gathered are dropped.
    Transaction tx(*db, Transaction::Kind::kRead);
    List zones;
    for (const RequestedZone& zone : requested)
      zones.emplace_back(zone.refusal ? zoneErrorEntry(zone, *zone.refusal)
                                      : lookupZoneEntry(*db, container, zone));
    tx.commit();
    return Map{{"zones", std::move(zones)}};
  } catch (const std::exception&) {
    return serverErrorOf(cloud::local::cloudErrorOfCaughtFailure());
  }
}

// An unknown container is no error: no rows match and zones is an empty list.
WireReply WireStore::zonesList(const std::string& container) {
  try {
    auto db = backend_.store().connect();
    Transaction tx(*db, Transaction::Kind::kRead);
    Statement rows = db->prepare(
        "SELECT name, id, incarnation, change_seq FROM zones WHERE container = ?1 AND owner = ?2 "
        "ORDER BY name");
    // Parameters count from 1 and columns from 0. The store keeps its own zones under the default
    // owner name, not the signed-in user's, so that name is what the query must match.
    rows.bindBlob(1, container).bindBlob(2, cloud::kCurrentUserDefaultName);
    List zones;
    while (rows.step()) {
      // Filled by position as id, incarnation and change_seq; a change to the SELECT list must be
      // carried over to these indexes.
      cloud::local::ZoneRow row{rows.columnInt(1), std::string(rows.columnBlob(2)),
                                rows.columnInt(3)};
      zones.emplace_back(
          zoneToWire(zoneIDToWire(std::string(rows.columnBlob(0)), userRecordName_), row));
    }
    tx.commit();
    return Map{{"zones", std::move(zones)}};
  } catch (const std::exception&) {
    return serverErrorOf(cloud::local::cloudErrorOfCaughtFailure());
  }
}

}  // namespace ck::server
