// The deployed schema as the service enforces it on records/modify: it
// creates no record type or field, and takes a value only as its field's
// type. Refusals are the record's own BAD_REQUEST, with the service's words.
//
// Readings chosen:
// - A tagged value must carry its field's type (ASSET counts as ASSETID).
//   An untagged one is read by its JSON kind (text STRING, whole number
//   INT64, other number DOUBLE, flag INT64) and must match too, as the
//   service refuses an untagged TIMESTAMP, BYTES or whole DOUBLE; an
//   untagged object passes here for ASSETID, REFERENCE and LOCATION fields
//   (the field reader takes it only as an asset).
// - A value of null clears the field whatever its type.
// - A tag that names no type is left to the field reader, which refuses it.
#pragma once

#include <optional>
#include <string>

#include "base/value.h"
#include "cloud/record_schema.h"
#include "cloud/web/server_errors.h"

namespace ck::server {

// Why the service would refuse `fields` (may be null) on a record of
// `recordType`; nothing when it takes them.
std::optional<cloud::web::ServerError> schemaRefusal(const cloud::RecordSchema& schema,
                                                     const std::string& recordType,
                                                     const Map* fields);

}  // namespace ck::server
