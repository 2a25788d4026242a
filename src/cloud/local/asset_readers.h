// Who may still be reading or writing asset copies. A fetch holds a shared
// lock on the store's lock file from before its snapshot until its last
// record callback, and a write from before its first copy until its commit;
// copies that no record refers to are removed only under the exclusive lock,
// so that a fetch in this or another process never names a copy that a
// concurrent write has just dropped, and no copy is taken for an orphan
// before the write that made it commits.
#pragma once

#include <memory>
#include <string>

#include "base/file_system.h"

namespace ck::cloud::local {

class AssetReaders {
 public:
  // The lock file is opened and locked through `files`.
  AssetReaders(std::string lockPath, FileSystem& files)
      : lockPath_(std::move(lockPath)), files_(files) {}

  // Destroying it releases the lock.
  using Hold = std::unique_ptr<LockedFile>;

  // Waits while a removal runs; throws StoreFailure when the lock file
  // cannot be opened or locked.
  Hold shared() const;
  // Nothing while any fetch holds the shared lock, or when it cannot be taken.
  Hold tryExclusive() const;

 private:
  const std::string lockPath_;
  FileSystem& files_;
};

}  // namespace ck::cloud::local
