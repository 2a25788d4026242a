// The spill files of one push: written before the batch starts, deleted when
// it ends. Each is also known to the process-wide registry while it exists,
// so that an exit during the push does not leave note text behind.
#pragma once

#include <string>
#include <vector>

#include "push/spill_registry.h"

namespace ck {

class SpillList {
 public:
  explicit SpillList(SpillRegistry& registry) : registry_(registry) {}
  SpillList(const SpillList&) = delete;
  SpillList& operator=(const SpillList&) = delete;

  void add(std::string path);
  // Deletes every file in order, ignoring failures, and empties the list.
  void removeFiles();
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  SpillRegistry& registry_;
  std::vector<std::string> paths_;
};

}  // namespace ck
