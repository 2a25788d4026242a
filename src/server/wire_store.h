// The database routes of the web services wire protocol on the local cloud
// store: each takes a request body as parsed JSON and gives the answer's
// body, or one error for the whole request. Per-item failures are entries of
// the answer, as the protocol has them.
#pragma once

#include <string>

#include "base/value.h"
#include "cloud/local/fault_plan.h"
#include "cloud/local/local_backend.h"
#include "server/asset_links.h"
#include "server/wire_record.h"
#include "server/wire_reply.h"

namespace ck::server {

class WireStore {
 public:
  // `userRecordName` is the signed-in user, named in created/modified.
  WireStore(cloud::local::LocalBackend& backend, const AssetReceipts& receipts,
            const DownloadLinks& links, std::string userRecordName);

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
  cloud::local::LocalBackend& backend_;
  const AssetReceipts& receipts_;
  const DownloadLinks& links_;
  const std::string userRecordName_;
  const WireRecordContext records_;
};

}  // namespace ck::server
