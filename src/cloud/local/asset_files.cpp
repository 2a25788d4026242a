/*
 * Moves asset files into and out of one flat directory. copyIn makes a fresh name and has
 * writeCopy fill the file; pathOf turns a stored name back into a path and is the gate that remove
 * goes through as well.
 */
#include "cloud/local/asset_files.h"

#include <cerrno>
#include <memory>

#include "base/new_file.h"
#include "base/uuid_text.h"
#include "cloud/local/store_directory.h"
#include "cloud/local/store_failure.h"

namespace ck::cloud::local {

bool isStoredAssetName(std::string_view name) { return isUUIDText(name); }

std::optional<std::string> AssetFiles::pathOf(std::string_view storedName) const {
  // A UUID holds no path separator, so the joined path cannot lead out of the directory.
  if (!isStoredAssetName(storedName)) return std::nullopt;
  return directory_ + "/" + std::string(storedName);
}

bool AssetFiles::writeCopy(const std::string& path, int source) const {
  auto fill = [source](WritableFile& copy) { return copy.appendFrom(source); };
  // The record that names this copy is committed durably; so must the copy be.
  auto failure = writeNewFile(files_, path, fill, Durability::kSyncedBeforeClose);
  // Only a failed creation is tried again. The fill step needs the created file, so the source has
  // not been read yet and the second try still copies it from its start.
  if (failure && failure->call == FileCall::kCreate && failure->error == ENOENT) {
    // Someone removed the asset directory since the store was opened.
    try {
      preparePrivateDirectory(files_, directory_);
    } catch (const std::exception&) {
      return false;
    }
    failure = writeNewFile(files_, path, fill, Durability::kSyncedBeforeClose);
  }
  return !failure;
}

std::string AssetFiles::copyIn(const std::string& sourcePath) const {
  std::unique_ptr<ReadableFile> in =
      files_.openForReading(sourcePath, Links::kFollow, Waits::kForWriter);
  // `in` owns the descriptor that writeCopy reads, so it has to live until the copy is done.
  if (!in || !in->status().regular)
    throw StoreFailure(StoreFailure::Code::kAssetSourceUnreadable, sourcePath);

  std::string name = newUUIDString();
  std::string path = directory_ + "/" + name;
  if (!writeCopy(path, in->descriptor()))
    throw StoreFailure(StoreFailure::Code::kAssetWriteFailed, path);
  return name;
}

std::vector<std::string> AssetFiles::storedNames() const {
  std::vector<std::string> names =
      files_.listDirectory(directory_).value_or(std::vector<std::string>{});
  // Files with other names are left out, so a caller that removes what is listed here does not
  // touch them.
  std::erase_if(names, [](const std::string& name) { return !isStoredAssetName(name); });
  return names;
}

void AssetFiles::remove(const std::vector<std::string>& storedNames) const {
  for (const auto& name : storedNames)
    if (auto path = pathOf(name)) files_.remove(*path);
}

}  // namespace ck::cloud::local
