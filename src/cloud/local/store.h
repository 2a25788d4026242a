// The local cloud's store directory: the SQLite database and the asset
// files, opened on first use and shared by every operation of the service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/mutex.h"
#include "cloud/local/sqlite_connection.h"

namespace ck::cloud::local {

class Store {
 public:
  // `mappedBytes` as for Connection. The directories and the database file
  // are made and checked through `files`.
  Store(std::string directory, FileSystem& files, int64_t mappedBytes = 0);

  const std::string& directory() const { return directory_; }
  const std::string& assetDirectory() const { return assetDirectory_; }

  // A connection held for one operation, back in the pool when it ends.
  class Lease {
   public:
    Lease(Store& store, std::unique_ptr<Connection> connection)
        : store_(store), connection_(std::move(connection)) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

   private:
    Store& store_;
    std::unique_ptr<Connection> connection_;
  };

  // Creates the directories and the schema the first time; throws
  // StoreFailure when the store cannot be opened.
  Lease connect() EXCLUDES(mutex_);

 private:
  // The store's directories and database file, made private.
  void prepareDirectory() const;
  void release(std::unique_ptr<Connection> connection) EXCLUDES(mutex_);

  const std::string directory_;
  const std::string assetDirectory_;
  const std::string databasePath_;
  FileSystem& files_;
  const int64_t mappedBytes_;

  Mutex mutex_;
  bool prepared_ GUARDED_BY(mutex_) = false;
  std::vector<std::unique_ptr<Connection>> idle_ GUARDED_BY(mutex_);
};

}  // namespace ck::cloud::local
