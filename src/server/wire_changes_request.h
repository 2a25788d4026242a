// What a changes/zone request asks of each zone: the request's top-level
// resultsLimit, desiredKeys and desiredRecordTypes are defaults that each
// zone's own values override.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/value.h"
#include "cloud/web/server_errors.h"
#include "server/wire_record.h"
#include "server/wire_zone_id.h"

namespace ck::server {

// Records per page when a request sets no resultsLimit, and the most it may set.
inline constexpr int64_t kMaxChangesPerPage = 200;

struct ZoneChangesRequest {
  RequestedZone zone;
  // As sent; nothing when absent or null. Whether it is usable is the
  // zone's question, answered in the zone's entry.
  std::optional<Value> syncToken;
  int64_t resultsLimit = kMaxChangesPerPage;
  DesiredKeys desiredKeys;
  // Nothing: every type.
  std::optional<std::vector<std::string>> desiredRecordTypes;
};

// Every zone of a changes/zone body, or the BAD_REQUEST of a malformed one
// (zones not a list, an unreadable zoneID, a resultsLimit outside 1..200,
// desiredKeys or desiredRecordTypes not a list of strings).
std::variant<std::vector<ZoneChangesRequest>, cloud::web::ServerError> readZoneChangesRequests(
    const Map& body, const std::string& userRecordName);

}  // namespace ck::server
