// The zone-change fetch of the local cloud, run on a service thread.
#pragma once

#include <string>

#include "cloud/local/local_backend.h"
#include "cloud/operations.h"

namespace ck::cloud::local {

// Streams the zone's changes since the operation's token (every live record
// without one) in the order they were made, then the zone result, then the
// final callback.
void runFetchZoneChanges(LocalBackend& backend, const std::string& container,
                         FetchZoneChangesOperation& op);

// The end of a fetch, for every backend: the zone result, then the final
// callback, a partial failure naming each record error and the zone's own.
void finishZoneFetch(FetchZoneChangesOperation& op, Result<ZoneFetchSuccess> zoneResult,
                     Map recordErrors);

}  // namespace ck::cloud::local
