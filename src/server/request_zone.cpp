/*
 * Checks the types in a zoneID before giving it a meaning, so a malformed ownerRecordName is
 * refused even beside the default zone's name; what passes becomes the store's key or no zone.
 */
#include "server/request_zone.h"

#include "server/wire_reply.h"

namespace ck::server {

namespace {
constexpr const char* kDefaultZoneName = "_defaultZone";
}  // namespace

std::variant<std::optional<cloud::ZoneID>, cloud::web::ServerError> readRequestZone(
    const Value* zoneID, const std::string& userRecordName) {
  using Zone = std::optional<cloud::ZoneID>;
  if (!zoneID || zoneID->isNull()) return Zone();
  if (!zoneID->isMap()) return badRequest("zoneID is not an object");
  const Value* name = zoneID->asMap().find("zoneName");
  const Value* owner = zoneID->asMap().find("ownerRecordName");
  // A null zoneName is refused here, whereas a null ownerRecordName below counts as absent.
  if (name && !name->isString()) return badRequest("zoneName is not a string");
  if (owner && !owner->isNull() && !owner->isString())
    return badRequest("ownerRecordName is not a string");
  if (!name || name->asString() == kDefaultZoneName) return Zone();
  if (owner && owner->isString() && owner->asString() != userRecordName) return Zone();
  return Zone(cloud::ZoneID{name->asString(), cloud::kCurrentUserDefaultName});
}

}  // namespace ck::server
