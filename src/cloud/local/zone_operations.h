// The account status and zone operations of the local cloud. Each runs on
// a service thread and calls its completion once; the zone changes run on
// the writer thread once the fault plan's latency has passed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cloud/cloud_service.h"
#include "cloud/local/local_backend.h"

namespace ck::cloud::local {

using AccountStatusCompletion = std::function<void(int64_t, std::optional<Error>)>;

void runAccountStatus(LocalBackend& backend, const AccountStatusCompletion& done);
// Creates the zone when absent; success when present.
void runSaveZone(LocalBackend& backend, const std::string& container, const ZoneID& zone,
                 const ZoneCompletion& done);
// Removes the zone with its records and their asset copies.
void runDeleteZone(LocalBackend& backend, const std::string& container, const ZoneID& zone,
                   const ZoneCompletion& done);

}  // namespace ck::cloud::local
