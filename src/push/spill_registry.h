// The spill files this process holds. Their names are listed in an owner
// file of the process, locked while it has spill files in that directory,
// so that a helper starting later can tell them from the files of a helper
// that died; and the process removes them all on its way out instead of
// leaving note text in the temporary directory.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/mutex.h"
#include "cloud/temporary_file_claims.h"
#include "push/spill_owner.h"

namespace ck {

// Also the claims of the cloud's files in the temporary directory: listed
// in the same owner file, removed on the way out.
class SpillRegistry final : public cloud::TemporaryFileClaims {
 public:
  // Spill files are written, renamed and removed through `files`.
  explicit SpillRegistry(FileSystem& files = systemFileSystem()) : files_(files) {}
  ~SpillRegistry();
  SpillRegistry(const SpillRegistry&) = delete;
  SpillRegistry& operator=(const SpillRegistry&) = delete;

  // Lists the two names a spill file in `directory` will have (while it is
  // written, and then) and holds the first. False once the process is
  // ending, or when the list cannot be written.
  bool claim(const std::string& directory, std::string_view partialName, std::string_view finalName)
      EXCLUDES(mutex_);
  // Renames a held file; false when that fails or the process is ending,
  // and the file is then removed.
  bool rename(const std::string& from, const std::string& to) EXCLUDES(mutex_);
  // Removes a held file.
  void remove(const std::string& path) override EXCLUDES(mutex_);
  // Lists and holds a fresh name of the spill form that the file keeps.
  std::optional<std::string> claimNew(const std::string& directory) override EXCLUDES(mutex_);
  // Lets go of a held name without touching the file system: no file of
  // ours was made under it.
  void forget(const std::string& path) EXCLUDES(mutex_);
  // Removes every held file and refuses new ones; for the way out.
  void removeAll() EXCLUDES(mutex_);

  FileSystem& files() const { return files_; }

 private:
  struct Owner {
    std::unique_ptr<SpillOwnerFile> file;
    size_t held = 0;
  };
  // Drops `path` from the held files, and the owner file of its directory
  // with the last of them.
  void release(const std::string& path) REQUIRES(mutex_);

  FileSystem& files_;
  Mutex mutex_;
  std::map<std::string, std::string> held_ GUARDED_BY(mutex_);  // path → its directory
  std::map<std::string, Owner> owners_ GUARDED_BY(mutex_);      // directory → its owner file
  bool ending_ GUARDED_BY(mutex_) = false;
};

}  // namespace ck
