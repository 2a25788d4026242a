// The spill files of one push: written before the batch starts, deleted when
// it ends. Each is also held by the process-wide registry while it exists,
// so that an exit during the push does not leave note text behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "push/spill_registry.h"

namespace ck {

class SpillList {
 public:
  explicit SpillList(SpillRegistry& registry) : registry_(registry) {}
  SpillList(const SpillList&) = delete;
  SpillList& operator=(const SpillList&) = delete;

  // Writes `content` to a new spill file in `directory` and lists it; its
  // path, or nothing when the write failed.
  std::optional<std::string> write(const std::string& directory, std::string_view content);
  // Deletes every file in order, ignoring failures, and empties the list.
  void removeFiles();
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  SpillRegistry& registry_;
  std::vector<std::string> paths_;
};

}  // namespace ck
