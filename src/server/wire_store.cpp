/*
 * Sets up the state the routes share; userRecordName is copied into its own member before records_
 * takes it over.
 */
#include "server/wire_store.h"

namespace ck::server {

WireStore::WireStore(cloud::local::LocalBackend& backend, const AssetReceipts& receipts,
                     const DownloadLinks& links, std::string userRecordName)
    : backend_(backend),
      receipts_(receipts),
      links_(links),
      userRecordName_(userRecordName),
      records_(backend.assets(), links, std::move(userRecordName)) {}

}  // namespace ck::server
