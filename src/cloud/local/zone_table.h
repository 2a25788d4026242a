// Rows of the zones table: one per (container, zone name, owner).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/local/sqlite_connection.h"
#include "cloud/record.h"

namespace ck::cloud::local {

struct ZoneRow {
  int64_t id = 0;
  std::string incarnation;
  int64_t changeSeq = 0;
};

std::optional<ZoneRow> findZone(Connection& db, const std::string& container, const ZoneID& zone);
// Inserts the zone with a fresh random incarnation; the caller knows it is absent.
void createZone(Connection& db, const std::string& container, const ZoneID& zone);
void setZoneChangeSeq(Connection& db, int64_t zoneId, int64_t changeSeq);
// Removes the zone and every record in it; gives the asset copies they held.
std::vector<std::string> deleteZoneAndRecords(Connection& db, int64_t zoneId);

}  // namespace ck::cloud::local
