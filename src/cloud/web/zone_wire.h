// A zone's identifier as the web services requests carry it.
#pragma once

#include "base/value.h"
#include "cloud/record.h"

namespace ck::cloud::web {

// {"zoneName": ...}, with "ownerRecordName" only for a zone of another owner:
// the service takes the caller for the owner when the key is missing, and the
// client does not know the caller's record name.
Map zoneIDToWire(const ZoneID& zone);

}  // namespace ck::cloud::web
