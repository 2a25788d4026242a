// The spill files this process holds: each stays open under an exclusive
// lock while it exists, so that a helper starting later can tell them from
// the files of a helper that died, and the process removes them all on its
// way out instead of leaving note text in the temporary directory.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace ck {

class SpillRegistry {
 public:
  SpillRegistry() = default;
  ~SpillRegistry();
  SpillRegistry(const SpillRegistry&) = delete;
  SpillRegistry& operator=(const SpillRegistry&) = delete;

  // Takes the file at `path` and its locked descriptor. False once the
  // process is ending: the file is then removed and the descriptor closed.
  bool hold(const std::string& path, int lockedFd);
  // Renames a held file; false when that fails or the process is ending,
  // and the file is then removed.
  bool rename(const std::string& from, const std::string& to);
  // Removes a held file and gives up its lock.
  void remove(const std::string& path);
  // Removes every held file and refuses new ones; for the way out.
  void removeAll();

 private:
  std::mutex mutex_;
  std::map<std::string, int> held_;  // path → descriptor that holds its lock
  bool ending_ = false;
};

}  // namespace ck
