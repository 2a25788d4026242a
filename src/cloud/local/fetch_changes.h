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

}  // namespace ck::cloud::local
