// Copies of uploaded asset files inside the store, under names the store
// makes up itself (random UUIDs), never derived from record or zone names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/uuid_text.h"

namespace ck::cloud::local {

// The store names its copies by upper-case UUIDs, this long.
inline constexpr size_t kStoredAssetNameLength = kUUIDTextLength;

// Whether `name` has the form of the names the store gives its copies.
// Anything else read from the store is damage, never a path to use.
bool isStoredAssetName(std::string_view name);

class AssetFiles {
 public:
  // Copies are read, written, listed and removed through `files`.
  AssetFiles(std::string directory, FileSystem& files)
      : directory_(std::move(directory)), files_(files) {}

  const std::string& directory() const { return directory_; }
  FileSystem& files() const { return files_; }
  // The copy's path inside the asset directory; nothing for a name that is
  // not of the store's own form.
  std::optional<std::string> pathOf(std::string_view storedName) const;

  // Copies `sourcePath` in without holding it in memory and syncs the copy;
  // gives the stored name. Throws StoreFailure: kAssetSourceUnreadable when
  // the source is missing or not a readable regular file, kAssetWriteFailed
  // when the copy cannot be written.
  std::string copyIn(const std::string& sourcePath) const;

  // The names of the form of the store's copies in the asset directory;
  // none when it cannot be listed.
  std::vector<std::string> storedNames() const;

  // Best effort: a copy that cannot be removed is left behind, and a name
  // not of the store's form names nothing to remove.
  void remove(const std::vector<std::string>& storedNames) const;

 private:
  // Writes what `source` gives to a new private copy at `path`, re-creating
  // a removed asset directory; false with nothing left at `path` on failure.
  bool writeCopy(const std::string& path, int source) const;

  std::string directory_;
  FileSystem& files_;
};

}  // namespace ck::cloud::local
