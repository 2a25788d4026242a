// A whole new file written through the file-system seam, with nothing left
// behind when any step fails.
#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace ck {

// Whether the content reaches the disk before the file is closed.
enum class Durability { kLeftToTheSystem, kSyncedBeforeClose };

// The call that failed and its errno.
struct FileFailure {
  FileCall call;
  int error;
};

// How often a writer tries a fresh random name before it gives up: another
// file can hold such a name only by malice, and a few tries outlast chance.
inline constexpr int kFreshNameAttempts = 4;

// Whether a new file failed only because its name was taken.
inline bool nameWasTaken(const FileFailure& failure) {
  return failure.call == FileCall::kCreate && failure.error == EEXIST;
}

// Creates `path` as FileSystem::createNew does, has `fill` append its
// content (a false from it counts as a failed write, with errno set), syncs
// when asked and closes. Nothing on success; otherwise the first call that
// failed, with the file removed if it was made.
std::optional<FileFailure> writeNewFile(FileSystem& files, const std::string& path,
                                        const std::function<bool(WritableFile&)>& fill,
                                        Durability durability);

// The same with `bytes` as the content.
std::optional<FileFailure> writeNewFile(FileSystem& files, const std::string& path,
                                        std::string_view bytes, Durability durability);

}  // namespace ck
