// The fields of a record in a records/modify request, read for the store.
//
// Readings chosen where the protocol leaves room:
// - A field that is null, or whose value is null, is cleared.
// - Scalars read as field_wire.h reads them. REFERENCE, LOCATION and the
//   *_LIST kinds are checked for shape and kept as they came (StoredWire);
//   they need their `type`, so an untyped array is refused.
// - An asset is the `singleFile` dictionary of an upload, tagged ASSETID or
//   ASSET or untagged: its receipt must name an upload of this container and
//   zone, and its fileChecksum and size must be the upload's. wrappingKey and
//   referenceChecksum are not checked: nothing is encrypted here.
// - Asset lists (ASSETID_LIST, ASSET_LIST) are refused.
// - Every refusal is the record's own BAD_REQUEST; reasons never echo the
//   request's text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/value.h"
#include "cloud/local/modify_batch.h"
#include "cloud/web/server_errors.h"
#include "server/asset_links.h"

namespace ck::server {

struct RequestFields {
  // In the request's order; no value clears the field.
  std::vector<std::pair<std::string, std::optional<cloud::local::NewFieldValue>>> changes;
  // The checksum of each uploaded asset, by field name: the upload knows it,
  // so its copy need not be read again.
  std::vector<std::pair<std::string, std::string>> uploadChecksums;
  // The receipts of the uploads the fields name, to release once the
  // record holding their copies is committed.
  std::vector<std::string> receipts;
};

// The upload a receipt stands for in the request's container and zone.
using FindUpload = std::function<std::optional<UploadedAsset>(const std::string& receipt)>;

std::variant<RequestFields, cloud::web::ServerError> readRequestFields(
    const Map& fields, const FindUpload& findUpload);

}  // namespace ck::server
