// The database routes of the web services wire protocol on the local cloud
// store: each takes a request body as parsed JSON and gives the answer's
// body, or one error for the whole request. Per-item failures are entries of
// the answer, as the protocol has them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "cloud/local/fault_plan.h"
#include "cloud/local/local_backend.h"
#include "cloud/record_schema.h"
#include "server/asset_links.h"
#include "server/request_fields.h"
#include "server/wire_record.h"
#include "server/wire_reply.h"

namespace ck::server {

struct ModifyOperation;

class WireStore {
 public:
  // `userRecordName` is the signed-in user, named in created/modified.
  // `schema`, when given, is enforced on every saved record as the service
  // enforces a deployed one; without it any type and field is taken.
  WireStore(cloud::local::LocalBackend& backend, AssetReceipts& receipts,
            const DownloadLinks& links, std::string userRecordName,
            std::optional<cloud::RecordSchema> schema = std::nullopt);

  // `container` is the container as the store keys it. `plan` is the fault
  // plan read for this request; its per-record rules apply here.
  WireReply zonesModify(const std::string& container, const Map& body);
  WireReply zonesLookup(const std::string& container, const Map& body);
  WireReply zonesList(const std::string& container);
  WireReply changesZone(const std::string& container, const Map& body,
                        const cloud::local::FaultPlan& plan);
  WireReply recordsModify(const std::string& container, const Map& body,
                          const cloud::local::FaultPlan& plan);
  WireReply recordsLookup(const std::string& container, const Map& body,
                          const cloud::local::FaultPlan& plan);

 private:
  std::optional<cloud::web::ServerError> schemaRefusalOf(const ModifyOperation& op) const;
  // Releases the uploads of the records `entries` shows saved.
  void releaseCopiedUploads(const std::vector<std::optional<AnsweredRecord>>& entries,
                            const std::vector<RequestFields>& fields, const std::string& container,
                            const std::string& zoneName);

  cloud::local::LocalBackend& backend_;
  AssetReceipts& receipts_;
  const DownloadLinks& links_;
  const std::string userRecordName_;
  const WireRecordContext records_;
  const std::optional<cloud::RecordSchema> schema_;
};

}  // namespace ck::server
