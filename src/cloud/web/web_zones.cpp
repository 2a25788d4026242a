/*
 * Saves and deletes a single zone by sending one request at a time through a WebSession and
 * reducing each answer to a ZoneEntry. That variant keeps a failed call apart from a server error
 * on the zone itself, which saveWebZone needs in order to react to particular error codes.
 * outcomeOf then flattens either kind into the Result the caller sees.
 */
#include "cloud/web/web_zones.h"

#include "cloud/web/server_errors.h"
#include "cloud/web/web_errors.h"
#include "cloud/web/zone_wire.h"

namespace ck::cloud::web {
namespace {

// The one zone entry of a zones/lookup or zones/modify answer: nothing for a
// zone, else its error entry as a server error, or the error of the call.
using ZoneEntry = std::variant<std::optional<ServerError>, Error>;

// Every request here names one zone, so an answer with no entry or with two cannot be matched to
// it and becomes an error.
ZoneEntry zoneEntryOf(const WireAnswer& answer) {
  if (const Error* error = std::get_if<Error>(&answer)) return *error;
  const Value* zones = std::get<Map>(answer).find("zones");
  if (!zones || !zones->isList() || zones->asList().size() != 1 || !zones->asList()[0].isMap())
    return unreadableAnswer("\"zones\" is not a list of one zone");
  // Item errors arrive inside a 200.
  return readErrorBody(zones->asList()[0].asMap(), 200);
}

ZoneEntry modifyZone(WebSession& session, const ZoneID& zone, const char* operationType) {
  Map operation{{"operationType", operationType}, {"zone", Map{{"zoneID", zoneIDToWire(zone)}}}};
  return zoneEntryOf(
      session.call(HttpMethod::kPost, "zones/modify", Map{{"operations", List{Value(operation)}}}));
}

Result<ZoneID> outcomeOf(const ZoneEntry& entry, const ZoneID& zone) {
  if (const Error* error = std::get_if<Error>(&entry)) return *error;
  if (const auto& failure = std::get<0>(entry)) return cloudErrorOf(*failure);
  // Success hands back the caller's own identifier; nothing is read from the service's entry.
  return zone;
}

}  // namespace

Result<ZoneID> saveWebZone(WebSession& session, const ZoneID& zone) {
  ZoneEntry lookup = zoneEntryOf(session.call(HttpMethod::kPost, "zones/lookup",
                                              Map{{"zones", List{Value(zoneIDToWire(zone))}}}));
  const auto* found = std::get_if<0>(&lookup);
  // Three cases end here without a create: the call failed, the zone exists, or the server
  // reported some other error. Only the first and last give an error.
  if (!found || !*found || (*found)->serverErrorCode != "ZONE_NOT_FOUND")
    return outcomeOf(lookup, zone);
  ZoneEntry create = modifyZone(session, zone, "create");
  if (const auto* created = std::get_if<0>(&create);
      created && *created && (*created)->serverErrorCode == "EXISTS")
    return zone;
  return outcomeOf(create, zone);
}

Result<ZoneID> deleteWebZone(WebSession& session, const ZoneID& zone) {
  // Unlike the save, no server error code counts as success here: deleting a missing zone comes
  // back as an error for the caller to judge.
  return outcomeOf(modifyZone(session, zone, "delete"), zone);
}

}  // namespace ck::cloud::web
