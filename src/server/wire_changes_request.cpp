/*
 * Reads the zones of a changes/zone body into one request per entry, in the order sent. The first
 * unreadable entry ends the reading with its error, so the caller gets either every zone or none.
 * A sync token is passed on unexamined.
 */
#include "server/wire_changes_request.h"

#include "server/wire_reply.h"

namespace ck::server {

using cloud::web::ServerError;

namespace {

// The zone's own value of `key` when it has the key, else the request's.
const Value* zoneOrDefault(const Map& zone, const Map& body, const std::string& key) {
  // Having the key is what counts, not its value: with a resultsLimit of 50 in the request and
  // null in the zone, the null wins and readResultsLimit turns it into 200.
  const Value* own = zone.find(key);
  return own ? own : body.find(key);
}

std::variant<int64_t, ServerError> readResultsLimit(const Value* limit) {
  if (!limit || limit->isNull()) return kMaxChangesPerPage;
  // The type is tested first, so asInt() is compared only for integers; 1 and 200 pass, 0 and 201
  // do not.
  if (!limit->isInt() || limit->asInt() < 1 || limit->asInt() > kMaxChangesPerPage)
    return badRequest("resultsLimit must be a whole number from 1 to " +
                      std::to_string(kMaxChangesPerPage));
  return limit->asInt();
}

std::variant<ZoneChangesRequest, ServerError> readZone(const Value& entry, const Map& body,
                                                       const std::string& userRecordName) {
  if (!entry.isMap()) return badRequest("each entry of zones must be a dictionary");
  const Map& zone = entry.asMap();
  // The zoneID, like the syncToken below, comes from the zone alone, with no fallback to the
  // request.
  auto requested = readZoneID(zone.find("zoneID"), userRecordName);
  if (auto* error = std::get_if<ServerError>(&requested)) return std::move(*error);
  auto limit = readResultsLimit(zoneOrDefault(zone, body, "resultsLimit"));
  if (auto* error = std::get_if<ServerError>(&limit)) return std::move(*error);
  auto keys = readDesiredKeys(zoneOrDefault(zone, body, "desiredKeys"));
  if (auto* error = std::get_if<ServerError>(&keys)) return std::move(*error);
  auto types = readNameList(zoneOrDefault(zone, body, "desiredRecordTypes"), "desiredRecordTypes");
  if (auto* error = std::get_if<ServerError>(&types)) return std::move(*error);

  // Every error has returned by now, so each std::get finds the alternative it names.
  ZoneChangesRequest request{std::get<RequestedZone>(std::move(requested)), std::nullopt,
                             std::get<int64_t>(limit), std::get<DesiredKeys>(std::move(keys)),
                             std::get<0>(std::move(types))};
  if (const Value* token = zone.find("syncToken"); token && !token->isNull())
    request.syncToken = *token;
  return request;
}

}  // namespace

std::variant<std::vector<ZoneChangesRequest>, ServerError> readZoneChangesRequests(
    const Map& body, const std::string& userRecordName) {
  const Value* zones = body.find("zones");
  if (!zones || !zones->isList()) return badRequest("zones must be a list");
  std::vector<ZoneChangesRequest> requests;
  // An empty list is no error and gives an empty result.
  for (const Value& entry : zones->asList()) {
    auto request = readZone(entry, body, userRecordName);
    if (auto* error = std::get_if<ServerError>(&request)) return std::move(*error);
    requests.push_back(std::get<ZoneChangesRequest>(std::move(request)));
  }
  return requests;
}

}  // namespace ck::server
