#include "push/spill_registry.h"

#include <unistd.h>

#include <cstdio>

namespace ck {
namespace {

// Unlinks before closing: the lock must outlive the name, or a helper
// sweeping the directory could take an unlocked file for a dead one.
void unlinkAndClose(const std::string& path, int fd) {
  ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

SpillRegistry::~SpillRegistry() {
  for (const auto& [path, fd] : held_) unlinkAndClose(path, fd);
}

bool SpillRegistry::hold(const std::string& path, int lockedFd) {
  std::lock_guard lock(mutex_);
  if (ending_) {
    unlinkAndClose(path, lockedFd);
    return false;
  }
  held_[path] = lockedFd;
  return true;
}

bool SpillRegistry::rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(from);
  if (it == held_.end()) return false;
  int fd = it->second;
  held_.erase(it);
  if (ending_ || ::rename(from.c_str(), to.c_str()) != 0) {
    unlinkAndClose(from, fd);
    return false;
  }
  held_[to] = fd;
  return true;
}

void SpillRegistry::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(path);
  if (it == held_.end()) return;
  unlinkAndClose(it->first, it->second);
  held_.erase(it);
}

void SpillRegistry::removeAll() {
  std::lock_guard lock(mutex_);
  ending_ = true;
  for (const auto& [path, fd] : held_) unlinkAndClose(path, fd);
  held_.clear();
}

}  // namespace ck
