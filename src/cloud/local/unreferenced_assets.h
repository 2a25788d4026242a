// Asset copies that no record refers to any more. They are listed in the
// store by the transaction that drops them, so that a writer killed after
// its commit leaves nothing unaccounted for, and removed once no fetch can
// still name them (see asset_readers.h).
#pragma once

#include <string>
#include <vector>

#include "cloud/local/local_backend.h"
#include "cloud/local/sqlite_connection.h"

namespace ck::cloud::local {

// Inside the caller's write transaction.
void listUnreferencedAssets(Connection& db, const std::vector<std::string>& storedNames);

// Removes every listed copy unless a fetch or write is running, in which
// case a later operation does; the first time it can in this process, also
// every copy in the asset directory that no record refers to. Best effort:
// never throws.
void reclaimUnreferencedAssets(LocalBackend& backend);

}  // namespace ck::cloud::local
