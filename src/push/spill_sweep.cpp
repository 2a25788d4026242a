/*
 * Lists the directory once and hands each owner file to removeIfOwnerDied; without a listing the
 * sweep ends quietly.
 */
#include "push/spill_sweep.h"

#include "push/spill_owner.h"

namespace ck {

void sweepDeadSpillFiles(FileSystem& files, const std::string& directory) {
  std::optional<std::vector<std::string>> names = files.listDirectory(directory);
  if (!names) return;
  for (const std::string& name : *names)
    if (isSpillOwnerFileName(name)) removeIfOwnerDied(files, directory, name);
}

}  // namespace ck
