/*
 * Remembers the path of each successful write, so that removeFiles can hand them all back to the
 * registry the writes went through.
 */
#include "push/spill_list.h"

#include "push/spill_file.h"

namespace ck {

std::optional<std::string> SpillList::write(const std::string& directory,
                                            std::string_view content) {
  std::optional<std::string> path = writeSpillFile(directory, content, registry_);
  if (path) paths_.push_back(*path);
  return path;
}

void SpillList::removeFiles() {
  for (const std::string& path : paths_) registry_.remove(path);
  paths_.clear();
}

}  // namespace ck
