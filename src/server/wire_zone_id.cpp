#include "server/wire_zone_id.h"

#include "base/base64.h"
#include "cloud/local/change_token_codec.h"
#include "cloud/local/local_errors.h"
#include "server/wire_reply.h"

namespace ck::server {

using cloud::web::ServerError;

namespace {

constexpr const char* kDefaultZoneName = "_defaultZone";

// A string entry of `map`: nothing when absent or null, an error when of another type.
std::variant<std::optional<std::string>, ServerError> optionalText(const Map& map,
                                                                   const std::string& key) {
  const Value* value = map.find(key);
  if (!value || value->isNull()) return std::optional<std::string>();
  if (!value->isString()) return badRequest("zoneID." + key + " must be a string");
  return std::optional<std::string>(value->asString());
}

}  // namespace

std::variant<RequestedZone, ServerError> readZoneID(const Value* zoneID,
                                                    const std::string& userRecordName) {
  if (!zoneID || !zoneID->isMap()) return badRequest("zoneID must be a dictionary");
  auto name = optionalText(zoneID->asMap(), "zoneName");
  if (auto* error = std::get_if<ServerError>(&name)) return std::move(*error);
  auto owner = optionalText(zoneID->asMap(), "ownerRecordName");
  if (auto* error = std::get_if<ServerError>(&owner)) return std::move(*error);
  const auto& zoneName = std::get<std::optional<std::string>>(name);
  const auto& ownerName = std::get<std::optional<std::string>>(owner);
  if (!zoneName || zoneName->empty()) return badRequest("zoneID.zoneName is required");

  RequestedZone requested{cloud::ZoneID{*zoneName},
                          zoneIDToWire(*zoneName, ownerName.value_or(userRecordName)),
                          std::nullopt};
  if (ownerName && *ownerName != userRecordName) {
    requested.refusal = serverError("ZONE_NOT_FOUND", "no zone of that owner is kept here");
  } else if (*zoneName == kDefaultZoneName) {
    requested.refusal = badRequest(
        "the default zone is not served here: use a custom zone, the only kind whose "
        "changes can be fetched");
  }
  return requested;
}

Map zoneIDToWire(const std::string& zoneName, const std::string& ownerRecordName) {
  return Map{{"zoneName", zoneName},
             {"ownerRecordName", ownerRecordName},
             {"zoneType", "REGULAR_CUSTOM_ZONE"}};
}

std::string syncTokenOf(const cloud::local::ZonePosition& position) {
  return base64Encode(cloud::local::encodeChangeToken(position).bytes);
}

std::optional<cloud::local::ZonePosition> readSyncToken(const std::string& syncToken) {
  auto bytes = base64Decode(syncToken);
  if (!bytes) return std::nullopt;
  return cloud::local::decodeChangeToken(cloud::ServerChangeToken{std::move(*bytes)});
}

Map zoneToWire(const Map& wireID, const cloud::local::ZoneRow& row) {
  return Map{{"zoneID", wireID},
             {"syncToken", syncTokenOf({row.incarnation, row.changeSeq})},
             {"atomic", true}};
}

Map zoneErrorEntry(const RequestedZone& zone, const ServerError& error) {
  return itemErrorBody("zoneID", zone.wireID, error);
}

Map zoneNotFoundEntry(const RequestedZone& zone) {
  return zoneErrorEntry(zone, serverErrorOf(cloud::local::zoneNotFound()));
}

}  // namespace ck::server
