/*
 * Lends SQLite connections to operations and takes them back when their leases end. An idle
 * connection is reused first; otherwise a new one is opened, after the directories are prepared if
 * no earlier call has finished doing so. The mutex guards only the idle list and the prepared
 * flag.
 */
#include "cloud/local/store.h"

#include <filesystem>

#include "cloud/local/schema.h"
#include "cloud/local/store_directory.h"

namespace ck::cloud::local {
namespace {

// Idle connections kept for reuse: one for each service thread (the reads' and the writer).
constexpr size_t kMaxIdleConnections = 5;

}  // namespace

Store::Store(std::string directory, FileSystem& files, int64_t mappedBytes)
    : directory_(std::move(directory)),
      assetDirectory_((std::filesystem::path(directory_) / "assets").string()),
      databasePath_((std::filesystem::path(directory_) / "cloud.sqlite3").string()),
      files_(files),
      mappedBytes_(mappedBytes) {}

Store::Lease::~Lease() { store_.release(std::move(connection_)); }

Store::Lease Store::connect() {
  {
    MutexLock lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  MutexLock lock(mutex_);
  // Copied so that the file and database work below runs unlocked. Two first callers may therefore
  // both prepare; ensureSchema checks the version again under the write lock.
  bool prepared = prepared_;
  lock.unlock();
  if (!prepared) prepareDirectory();
  auto connection = std::make_unique<Connection>(databasePath_, mappedBytes_);
  if (!prepared) {
    ensureSchema(*connection);
    lock.lock();
    // Set only after the schema is in place, so a failed first attempt is repeated by the next
    // connect.
    prepared_ = true;
  }
  return Lease(*this, std::move(connection));
}

void Store::prepareDirectory() const {
  try {
    prepareStoreDirectory(files_, directory_, assetDirectory_, databasePath_);
  } catch (const std::filesystem::filesystem_error& failure) {
    throw StoreFailure(StoreFailure::Code::kCannotOpen, failure.what());
  }
}

void Store::release(std::unique_ptr<Connection> connection) {
  MutexLock lock(mutex_);
  if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
}

}  // namespace ck::cloud::local
