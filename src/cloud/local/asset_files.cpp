/*
 * Copies uploaded files into the asset directory under fresh UUID names and maps stored names back
 * to paths. copyIn checks the source and passes its open descriptor to writeCopy, while remove
 * goes through pathOf, so a name that is not UUID text is skipped before it can become a path.
 */
#include "cloud/local/asset_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/file_io.h"
#include "base/new_file.h"
#include "base/uuid_text.h"
#include "cloud/local/store_directory.h"

namespace ck::cloud::local {

bool isStoredAssetName(std::string_view name) { return isUUIDText(name); }

std::optional<std::string> AssetFiles::pathOf(std::string_view storedName) const {
  if (!isStoredAssetName(storedName)) return std::nullopt;
  return directory_ + "/" + std::string(storedName);
}

bool AssetFiles::writeCopy(const std::string& path, int source) const {
  auto fill = [source](WritableFile& copy) { return copy.appendFrom(source); };
  // The record that names this copy is committed durably; so must the copy be.
  auto failure = writeNewFile(files_, path, fill, Durability::kSyncedBeforeClose);
  // Only a create that failed for a missing directory gets a second try; any other failure, or a
  // second one, ends in false.
  if (failure && failure->call == FileCall::kCreate && failure->error == ENOENT) {
    // Someone removed the asset directory since the store was opened.
    try {
      preparePrivateDirectory(directory_);
    } catch (const std::exception&) {
      return false;
    }
    failure = writeNewFile(files_, path, fill, Durability::kSyncedBeforeClose);
  }
  return !failure;
}

std::string AssetFiles::copyIn(const std::string& sourcePath) const {
  FileDescriptor in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  // Checking the open descriptor rather than the path means the file tested here is the one
  // copied, even if the path is replaced meanwhile.
  struct stat info {};
  if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw AssetCopyFailure::kSourceUnreadable;

  std::string name = newUUIDString();
  if (!writeCopy(directory_ + "/" + name, in.get())) throw AssetCopyFailure::kStoreWriteFailed;
  return name;
}

void AssetFiles::remove(const std::vector<std::string>& storedNames) const {
  for (const auto& name : storedNames)
    if (auto path = pathOf(name)) files_.remove(*path);
}

}  // namespace ck::cloud::local
