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

}  // namespace

bool replaceFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                           Durability durability) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    std::string temporary = temporaryPath(path);
    auto failure = writeNewFile(files, temporary, bytes, durability);
    if (failure && nameWasTaken(*failure)) continue;
    if (failure) return false;
    if (files.rename(temporary, path)) return true;
    files.remove(temporary);
    return false;
  }
  return false;
}

}  // namespace ck
