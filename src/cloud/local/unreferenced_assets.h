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
// case a later operation does. Best effort: never throws.
void reclaimUnreferencedAssets(LocalBackend& backend);

// The first time it can in this process (no fetch or write running in any),
// removes every copy in the asset directory that no record refers to, such
// as one a writer killed before its commit left. It reads every record, so
// operations call it after their last callback, where it delays no reply.
// Best effort: never throws.
void sweepLeftoverCopiesOnce(LocalBackend& backend);

}  // namespace ck::cloud::local
