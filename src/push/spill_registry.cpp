#include "push/spill_registry.h"

#include <unistd.h>

namespace ck {

void SpillRegistry::add(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

void SpillRegistry::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.erase(path);
}

void SpillRegistry::removeAll() {
  std::lock_guard lock(mutex_);
  for (const auto& p : paths_) ::unlink(p.c_str());
  paths_.clear();
}

}  // namespace ck
