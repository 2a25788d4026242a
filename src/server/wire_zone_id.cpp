/*
 * Translates zone identifiers and sync tokens between their wire form and the store's. readZoneID
 * separates two kinds of failure: a malformed zoneID is returned as an error for the whole
 * request, while a well-formed one that cannot be served comes back with refusal set, so that it
 * can become one entry among others. The remaining functions build the dictionaries and tokens
 * that go into answers.
 */
#include "server/wire_zone_id.h"

#include "base/base64.h"
#include "cloud/local/change_token_codec.h"
#include "cloud/local/local_errors.h"
#include "server/request_zone.h"
#include "server/wire_reply.h"

namespace ck::server {

using cloud::web::ServerError;

namespace {

// What a zoneID without zoneName names.
constexpr const char* kDefaultZoneName = "_defaultZone";

// A text entry of a zoneID that readRequestZone accepted: a string or absent.
std::optional<std::string> textOf(const Value* zoneID, const std::string& key) {
  // A missing zoneID, a missing key and a value of another type all give nothing, so the caller's
  // defaults apply.
  const Value* value = zoneID && zoneID->isMap() ? zoneID->asMap().find(key) : nullptr;
  return value && value->isString() ? std::optional<std::string>(value->asString()) : std::nullopt;
}

}  // namespace

std::variant<RequestedZone, ServerError> readZoneID(const Value* zoneID,
                                                    const std::string& userRecordName) {
  auto read = readRequestZone(zoneID, userRecordName);
  if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
  const auto& stored = std::get<std::optional<cloud::ZoneID>>(read);
  std::optional<std::string> owner = textOf(zoneID, "ownerRecordName");
  std::string zoneName = textOf(zoneID, "zoneName").value_or(kDefaultZoneName);
  if (zoneName.empty()) return badRequest("zoneName is empty");

  // The wireID repeats the names the request used, even for a refused zone. In that case zone
  // holds only a key made from zoneName, so refusal must be checked before the store is asked.
  RequestedZone requested{stored.value_or(cloud::ZoneID{zoneName}),
                          zoneIDToWire(zoneName, owner.value_or(userRecordName)), std::nullopt};
  if (stored) return requested;
  // Not a zone the store may hold: another owner's, or the default zone.
  if (owner && *owner != userRecordName)
    requested.refusal = serverError("ZONE_NOT_FOUND", "no zone of that owner is kept here");
  else
    requested.refusal = badRequest(
        "the default zone is not served here: use a custom zone, the only kind whose "
        "changes can be fetched");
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

// Checks only that the text decodes. Whether the position belongs to a given zone is for the
// caller to compare, as startingPoint does with the incarnation and the change count.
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
