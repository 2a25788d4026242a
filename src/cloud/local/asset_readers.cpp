/*
 * Takes flock locks on one lock file, opening it anew for each hold, so two holds within a process
 * exclude each other just as holds in two processes do. shared() waits and throws on failure,
 * while tryExclusive() gives up at once with a null hold.
 */
#include "cloud/local/asset_readers.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "cloud/local/store_directory.h"
#include "cloud/local/store_failure.h"

namespace ck::cloud::local {
namespace {

AssetReaders::Hold openLockFile(const std::string& path) {
  auto hold = std::make_unique<FileDescriptor>(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (hold->get() >= 0) keepFilePrivate(hold->get());
  return hold;
}

int lockRetryingInterrupts(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

AssetReaders::Hold AssetReaders::shared() const {
  Hold hold = openLockFile(lockPath_);
  if (hold->get() < 0 || lockRetryingInterrupts(hold->get(), LOCK_SH) != 0) {
    // Saved first, because building the message may change errno.
    int error = errno;
    throw StoreFailure(StoreFailure::Code::kFailed,
                       lockPath_ + ": " + std::generic_category().message(error));
  }
  return hold;
}

AssetReaders::Hold AssetReaders::tryExclusive() const {
  Hold hold = openLockFile(lockPath_);
  // LOCK_NB turns a wait into a failure, so a busy lock gives null too.
  if (hold->get() < 0 || lockRetryingInterrupts(hold->get(), LOCK_EX | LOCK_NB) != 0)
    return nullptr;
  return hold;
}

}  // namespace ck::cloud::local
