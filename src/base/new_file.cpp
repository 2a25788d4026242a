/*
 * Runs create, fill, optional sync and close in that order on one file and keeps the first
 * failure; the overload taking bytes only wraps them in a fill callback.
 */
#include "base/new_file.h"

#include <cerrno>

namespace ck {

std::optional<FileFailure> writeNewFile(FileSystem& files, const std::string& path,
                                        const std::function<bool(WritableFile&)>& fill,
                                        Durability durability) {
  std::unique_ptr<WritableFile> file = files.createNew(path);
  if (!file) return FileFailure{FileCall::kCreate, errno};
  std::optional<FileFailure> failure;
  if (!fill(*file)) {
    failure = FileFailure{FileCall::kWrite, errno};
  } else if (durability == Durability::kSyncedBeforeClose && !file->sync()) {
    failure = FileFailure{FileCall::kSync, errno};
  }
  // Closed even after a failure, so that its descriptor is not kept.
  if (!file->close() && !failure) failure = FileFailure{FileCall::kClose, errno};
  // Removal comes after the failure's errno has been copied, so it cannot alter what is reported.
  // A failed create returned earlier, so a file that already held the name is not deleted.
  if (failure) files.remove(path);
  return failure;
}

std::optional<FileFailure> writeNewFile(FileSystem& files, const std::string& path,
                                        std::string_view bytes, Durability durability) {
  return writeNewFile(
      files, path, [bytes](WritableFile& file) { return file.append(bytes); }, durability);
}

}  // namespace ck
