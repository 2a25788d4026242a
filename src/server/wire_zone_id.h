// Zone identifiers and zone dictionaries of the wire protocol, read from a
// request and written into answers.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/value.h"
#include "cloud/local/change_token_codec.h"
#include "cloud/local/zone_table.h"
#include "cloud/record.h"
#include "cloud/web/server_errors.h"

namespace ck::server {

// A zone a request names: the store's key of it, the zoneID to answer with,
// and why it cannot be served, when it cannot.
struct RequestedZone {
  cloud::ZoneID zone;
  Map wireID;
  std::optional<cloud::web::ServerError> refusal;
};

// Reads a ZoneID dictionary as readRequestZone does (no zoneID or no
// zoneName is the default zone; no owner or `userRecordName` is the store's
// owner, shared with the embedded local cloud). A zone of another owner is
// refused with ZONE_NOT_FOUND, the default zone with BAD_REQUEST: this server
// keeps custom zones only, the only ones whose changes can be fetched. A
// zoneID of another shape, or an empty zoneName, is an error for the whole
// request.
std::variant<RequestedZone, cloud::web::ServerError> readZoneID(const Value* zoneID,
                                                                const std::string& userRecordName);

// `{zoneName, ownerRecordName, zoneType: "REGULAR_CUSTOM_ZONE"}`.
Map zoneIDToWire(const std::string& zoneName, const std::string& ownerRecordName);

// The syncToken naming `position`: Base64 of the local cloud's change token.
std::string syncTokenOf(const cloud::local::ZonePosition& position);
// The position a syncToken names, or nothing when it is not one.
std::optional<cloud::local::ZonePosition> readSyncToken(const std::string& syncToken);

// The Zone dictionary of a stored zone: `{zoneID, syncToken, atomic: true}`.
Map zoneToWire(const Map& wireID, const cloud::local::ZoneRow& row);

// The error entry of a zone in an answer's `zones`.
Map zoneErrorEntry(const RequestedZone& zone, const cloud::web::ServerError& error);
// The entry of a zone the store does not have.
Map zoneNotFoundEntry(const RequestedZone& zone);

}  // namespace ck::server
