/*
 * Scans one directory and hands each owner file's name to removeIfOwnerDied.
 */
#include "push/spill_sweep.h"

#include <dirent.h>

#include "push/spill_owner.h"

namespace ck {

void sweepDeadSpillFiles(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  // Borrowed from `dir`, so closedir closes it too.
  int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir))
    if (isSpillOwnerFileName(entry->d_name)) removeIfOwnerDied(dirFd, entry->d_name);
  ::closedir(dir);
}

}  // namespace ck
