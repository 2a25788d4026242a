// Things other than a readable token file of ours, placed at a path: each one
// must read as "no token" without ending or stalling the helper.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/token_archive.h"
#include "core/token_store.h"

namespace ck::testing {

struct OddFile {
  std::string label;
  void (*make)(const std::string& path);
  bool needsUnprivileged = false;  // root reads whatever the mode says
};

inline std::vector<OddFile> oddTokenFiles() {
  return {
      {"directory", [](const std::string& p) { std::filesystem::create_directories(p + "/x"); }},
      {"symlink_to_dev_zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
      // A well-formed archive, but past the size bound.
      {"oversized",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary)
             << encodeTokenArchive(cloud::ServerChangeToken{std::string(kMaxTokenFileBytes, 't')});
       }},
      {"unreadable_mode",
       [](const std::string& p) {
         storeToken(p, cloud::ServerChangeToken{"t"});
         ::chmod(p.c_str(), 0);
       },
       true},
      {"dangling_symlink",
       [](const std::string& p) { std::filesystem::create_symlink(p + ".nowhere", p); }},
  };
}

}  // namespace ck::testing
