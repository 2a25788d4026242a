/*
 * Tracks the spill files of this process by path, together with one owner file per directory that
 * lists their names on disk. A name is claimed before its file is made, moved to the final path by
 * rename, and let go by remove or forget; the last one let go in a directory takes the owner file
 * with it. One mutex guards both maps.
 */
#include "push/spill_registry.h"

#include "push/spill_file.h"

namespace ck {

SpillRegistry::~SpillRegistry() { removeAll(); }

bool SpillRegistry::claim(const std::string& directory, std::string_view partialName,
                          std::string_view finalName) {
  MutexLock lock(mutex_);
  if (ending_) return false;
  Owner& owner = owners_[directory];
  if (!owner.file) owner.file = SpillOwnerFile::create(files_, directory);
  if (!owner.file || !owner.file->list(partialName, finalName)) {
    // Files already held still depend on this owner file, so it stays.
    if (owner.held > 0) return false;
    // Listing nothing, it has nothing to guard.
    if (owner.file) owner.file->remove();
    owners_.erase(directory);
    return false;
  }
  ++owner.held;
  held_[directory + "/" + std::string(partialName)] = directory;
  return true;
}

// With two files held, the first release leaves a count of 1 and keeps the owner file; the second
// removes it.
void SpillRegistry::release(const std::string& path) {
  auto it = held_.find(path);
  if (it == held_.end()) return;
  auto owner = owners_.find(it->second);
  held_.erase(it);
  if (owner == owners_.end() || --owner->second.held > 0) return;
  owner->second.file->remove();
  owners_.erase(owner);
}

std::optional<std::string> SpillRegistry::claimNew(const std::string& directory) {
  std::string name = newPartialSpillName();
  // The name is listed twice, which is harmless: a sweep accepts that the second removal finds no
  // file.
  if (!claim(directory, name, name)) return std::nullopt;
  return directory + "/" + name;
}

bool SpillRegistry::rename(const std::string& from, const std::string& to) {
  MutexLock lock(mutex_);
  auto it = held_.find(from);
  if (it == held_.end()) return false;
  if (ending_ || !files_.rename(from, to)) {
    files_.remove(from);
    release(from);
    return false;
  }
  std::string directory = it->second;
  held_.erase(it);
  held_[to] = std::move(directory);
  return true;
}

void SpillRegistry::remove(const std::string& path) {
  MutexLock lock(mutex_);
  if (!held_.contains(path)) return;
  // Deleted before its release, so the owner file still lists it if the process dies in between.
  files_.remove(path);
  release(path);
}

void SpillRegistry::forget(const std::string& path) {
  MutexLock lock(mutex_);
  release(path);
}

void SpillRegistry::removeAll() {
  MutexLock lock(mutex_);
  ending_ = true;
  for (const auto& [path, directory] : held_) files_.remove(path);
  held_.clear();
  for (auto& [directory, owner] : owners_) owner.file->remove();
  owners_.clear();
}

}  // namespace ck
