#include "base/atomic_file.h"

#include <cerrno>

#include "base/new_file.h"
#include "base/uuid_text.h"

namespace ck {
namespace {

// A name of fixed length in the directory of `path`: the final name may
// already be as long as a name can be, so the temporary one must not grow
// from it.
std::string temporaryPath(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return dir + ".tmp-" + newUUIDString();
}

// Renamed over an existing file, a new file has its content written out at
// once (ext4 does so lest a crash leave it empty), which a caller who leaves
// durability to the system does not want to wait for. Swapping the two
// files in one step and removing the old one does not ask for that. False,
// with the new file still at `temporary`, where there is no file to swap
// with, the file system cannot swap, or what was at `path` cannot be removed
// (a directory, say): then it is swapped back.
bool swapInto(FileSystem& files, const std::string& temporary, const std::string& path) {
  if (!files.exchange(temporary, path)) return false;
  if (files.remove(temporary)) return true;
  return !files.exchange(temporary, path);
}

}  // namespace

bool replaceFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                           Durability durability) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    std::string temporary = temporaryPath(path);
    auto failure = writeNewFile(files, temporary, bytes, durability);
    if (failure && nameWasTaken(*failure)) continue;
    if (failure) return false;
    if (durability == Durability::kLeftToTheSystem && swapInto(files, temporary, path)) return true;
    if (files.rename(temporary, path)) return true;
    files.remove(temporary);
    return false;
  }
  return false;
}

}  // namespace ck
