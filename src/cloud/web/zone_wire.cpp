/*
 * Builds the zone identifier for requests, leaving out the owner when it is the default.
 */
#include "cloud/web/zone_wire.h"

namespace ck::cloud::web {

Map zoneIDToWire(const ZoneID& zone) {
  Map wire{{"zoneName", zone.zoneName}};
  if (zone.ownerName != kCurrentUserDefaultName) wire.set("ownerRecordName", zone.ownerName);
  return wire;
}

}  // namespace ck::cloud::web
