#include "push/spill_list.h"

#include <unistd.h>

namespace ck {

void SpillList::add(std::string path) {
  registry_.add(path);
  paths_.push_back(std::move(path));
}

void SpillList::removeFiles() {
  for (const std::string& path : paths_) {
    ::unlink(path.c_str());
    registry_.forget(path);
  }
  paths_.clear();
}

}  // namespace ck
