// The spill files of pushes still in flight, so that the process can remove
// them on its way out instead of leaving note text in the temporary directory.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace ck {

class SpillRegistry {
 public:
  void add(const std::string& path);
  void forget(const std::string& path);
  // Unlinks every file still registered; safe to call at exit.
  void removeAll();

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

}  // namespace ck
