#include "push/spill_owner.h"

#include <cerrno>

#include "base/new_file.h"
#include "push/spill_file.h"

namespace ck {
namespace {

constexpr std::string_view kOwnerPrefix = ".cv-ck-owner-";
// A list longer than this is not one of ours.
constexpr size_t kMaxListBytes = 64 << 20;

// Whether every file listed is gone.
bool removeListed(FileSystem& files, const std::string& directory, std::string_view list) {
  bool allGone = true;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(start, end - start);
    // Only names of the spill form, so a damaged list cannot name other files.
    if (isSpillFileName(name) && !files.remove(directory + "/" + std::string(name)) &&
        errno != ENOENT)
      allGone = false;
    start = end + 1;
  }
  return allGone;
}

}  // namespace

std::unique_ptr<SpillOwnerFile> SpillOwnerFile::create(FileSystem& files,
                                                       const std::string& directory) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    std::string path = directory + "/" + std::string(kOwnerPrefix) + newUUIDString();
    // A helper sweeping the directory may take the new file, not yet locked,
    // for a dead helper's and remove it: the lock then fails, and another
    // name is tried.
    auto locked = files.lock(path, LockOpening::kCreateNew, LockKind::kExclusive, LockWait::kNot);
    if (locked) return std::make_unique<SpillOwnerFile>(files, std::move(locked), std::move(path));
    if (errno != EEXIST && errno != ENOENT && errno != EWOULDBLOCK) return nullptr;
  }
  return nullptr;
}

bool SpillOwnerFile::list(std::string_view firstName, std::string_view secondName) {
  std::string lines;
  lines.append(firstName).append("\n").append(secondName).append("\n");
  return locked_->append(lines);
}

void SpillOwnerFile::remove() { files_.remove(path_); }

bool isSpillOwnerFileName(std::string_view name) {
  return name.size() == kOwnerPrefix.size() + kUUIDTextLength && name.starts_with(kOwnerPrefix) &&
         isUUIDText(name.substr(kOwnerPrefix.size()));
}

void removeIfOwnerDied(FileSystem& files, const std::string& directory, const std::string& name) {
  std::string path = directory + "/" + name;
  auto locked = files.lock(path, LockOpening::kExisting, LockKind::kExclusive, LockWait::kNot);
  if (!locked) return;
  std::optional<std::string> list = locked->readUpTo(kMaxListBytes);
  // A list left unread, or a file left in place, waits for the next sweep.
  if (!list || !removeListed(files, directory, *list)) return;
  // Still locked: a helper that has just made this file finds it removed.
  files.remove(path);
}

}  // namespace ck
