/*
 * Takes the store's lock file in shared or exclusive mode; failure throws in the waiting call and
 * gives an empty hold in the other.
 */
#include "cloud/local/asset_readers.h"

#include <cerrno>
#include <system_error>

#include "cloud/local/store_failure.h"

namespace ck::cloud::local {

AssetReaders::Hold AssetReaders::shared() const {
  Hold hold =
      files_.lock(lockPath_, LockOpening::kOpenOrCreate, LockKind::kShared, LockWait::kUntilFree);
  if (!hold) {
    // Saved first, because building the message could overwrite errno.
    int error = errno;
    throw StoreFailure(StoreFailure::Code::kFailed,
                       lockPath_ + ": " + std::generic_category().message(error));
  }
  return hold;
}

AssetReaders::Hold AssetReaders::tryExclusive() const {
  return files_.lock(lockPath_, LockOpening::kOpenOrCreate, LockKind::kExclusive, LockWait::kNot);
}

}  // namespace ck::cloud::local
