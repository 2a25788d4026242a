// A stored record in the wire form of the web services protocol, and the
// pieces of a request that select what of it to answer.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/value.h"
#include "cloud/local/asset_files.h"
#include "cloud/local/record_table.h"
#include "cloud/web/server_errors.h"
#include "server/asset_links.h"

namespace ck::server {

// The fields to answer: every field when nothing, else only those named.
using DesiredKeys = std::optional<std::vector<std::string>>;

// A request's `desiredKeys`: absent or null is every field, a list of
// strings names them; anything else is a BAD_REQUEST error.
std::variant<DesiredKeys, cloud::web::ServerError> readDesiredKeys(const Value* desiredKeys);

// What turning stored records into wire records needs beyond the row.
class WireRecordContext {
 public:
  WireRecordContext(const cloud::local::AssetFiles& assets, const DownloadLinks& links,
                    std::string userRecordName);
  virtual ~WireRecordContext() = default;
  // ... (the wire-store helper fills in what asset fields need: sizes,
  // checksums of stored copies, download links)
};

// The change tag a client sends back to update the record: it names the
// zone's incarnation and the record's last change, so it is new after every
// change and never repeats across a deleted and re-created zone.
std::string recordChangeTag(const std::string& zoneIncarnation, int64_t changeSeq);

// The wire Record dictionary of a live stored record: recordName,
// recordType, recordChangeTag, fields (only `desired` ones), created,
// modified {timestamp ms, userRecordName, deviceID}.
Map recordToWire(const std::string& recordName, const cloud::local::RecordRow& row,
                 const std::string& zoneIncarnation, const DesiredKeys& desired,
                 const WireRecordContext& context);
// The wire form of a deleted record: {recordName, deleted: true}.
Map tombstoneToWire(const std::string& recordName);

}  // namespace ck::server
