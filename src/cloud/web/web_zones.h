// A zone saved or deleted through zones/lookup and zones/modify.
#pragma once

#include "cloud/operations.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

// Looks the zone up and creates it only when the service answers
// ZONE_NOT_FOUND, so that an existing zone is never touched. A create that
// finds the zone there already (EXISTS) counts as saved.
Result<ZoneID> saveWebZone(WebSession& session, const ZoneID& zone);

// Deletes the zone and every record in it.
Result<ZoneID> deleteWebZone(WebSession& session, const ZoneID& zone);

}  // namespace ck::cloud::web
