// One page of a zone's changes in the wire protocol: the records changed
// after the request's sync token in the order they were made, and the token
// that continues after the last of them.
#pragma once

#include <string>

#include "base/json_write.h"
#include "cloud/local/fault_plan.h"
#include "cloud/local/local_backend.h"
#include "server/wire_changes_request.h"
#include "server/wire_record.h"

namespace ck::server {

// Writes the zone's entry of a changes/zone answer, `{zoneID, syncToken,
// moreComing, records}`, or its error entry: ZONE_NOT_FOUND, or BAD_REQUEST
// for a sync token that is unusable here (not one of ours, of another zone
// or incarnation of it, or ahead of it). Without a token, live records only;
// with one, deletions too. The page is read in one snapshot, holding the
// asset readers' shared hold so that no copy it names goes meanwhile. The
// plan's record errors of fetches stand in for those records, its missing
// asset files link to downloads that answer 404, and its moreComing rule
// cuts every page to one record.
void writeZoneChangePage(JsonTextWriter& json, cloud::local::LocalBackend& backend,
                         const std::string& container, const ZoneChangesRequest& request,
                         const cloud::local::FaultPlan& plan, const WireRecordContext& context);

}  // namespace ck::server
