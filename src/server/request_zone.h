// The zone a database request's `zoneID` names, as the store keys it.
//
// Readings chosen: an absent or null zoneID, or an absent zoneName, is the
// default zone. An absent or null ownerRecordName, or the signed-in user's
// name, is the store's own owner (kCurrentUserDefaultName), so that the
// embedded helper and this server share the zone. The default zone and
// zones of other owners are never stored here: they read as no zone, which
// callers answer with ZONE_NOT_FOUND.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/value.h"
#include "cloud/record.h"
#include "cloud/web/server_errors.h"

namespace ck::server {

// The zone the store may hold, or nothing for one it never holds; a
// BAD_REQUEST error when `zoneID` is not of the protocol's shape.
std::variant<std::optional<cloud::ZoneID>, cloud::web::ServerError> readRequestZone(
    const Value* zoneID, const std::string& userRecordName);

}  // namespace ck::server
