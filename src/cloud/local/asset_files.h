// Copies of uploaded asset files inside the store, under names the store
// makes up itself (random UUIDs), never derived from record or zone names.
#pragma once

#include <string>
#include <vector>

namespace ck::cloud::local {

// Why an upload could not be copied in.
enum class AssetCopyFailure {
  kSourceUnreadable,  // the uploaded file is missing or not a readable regular file
  kStoreWriteFailed,  // the store's copy could not be written
};

class AssetFiles {
 public:
  explicit AssetFiles(std::string directory) : directory_(std::move(directory)) {}

  std::string pathOf(const std::string& storedName) const;

  // Copies `sourcePath` in without holding it in memory and syncs the copy;
  // gives the stored name. Throws AssetCopyFailure.
  std::string copyIn(const std::string& sourcePath) const;

  // Best effort: a copy that cannot be removed is left behind.
  void remove(const std::vector<std::string>& storedNames) const;

 private:
  std::string directory_;
};

}  // namespace ck::cloud::local
