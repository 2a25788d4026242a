/*
 * Builds the state that the database routes share, part borrowed from the caller and part owned.
 */
#include "server/wire_store.h"

namespace ck::server {

// The backend, receipts and links must outlive the store. userRecordName is copied before it is
// moved, as userRecordName_ is declared ahead of records_.
WireStore::WireStore(cloud::local::LocalBackend& backend, AssetReceipts& receipts,
                     const DownloadLinks& links, std::string userRecordName,
                     std::optional<cloud::RecordSchema> schema)
    : backend_(backend),
      receipts_(receipts),
      links_(links),
      userRecordName_(userRecordName),
      records_(backend.assets(), links, std::move(userRecordName)),
      schema_(std::move(schema)) {}

}  // namespace ck::server
