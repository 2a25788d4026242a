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

#include "base/file_io.h"

namespace ck::cloud::local {

class AssetReaders {
 public:
  explicit AssetReaders(std::string lockPath) : lockPath_(std::move(lockPath)) {}

  // Closing the descriptor releases the lock.
  using Hold = std::unique_ptr<FileDescriptor>;

  // Waits while a removal runs; throws StoreFailure when the lock file
  // cannot be opened or locked.
  Hold shared() const;
  // Nothing while any fetch holds the shared lock, or when it cannot be taken.
  Hold tryExclusive() const;

 private:
  const std::string lockPath_;
};

}  // namespace ck::cloud::local
