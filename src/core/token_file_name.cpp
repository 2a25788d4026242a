/*
 * Derives the token file's path from its container and zone, with no other input but the
 * directory.
 */
#include "core/token_file_name.h"

#include <filesystem>

#include "base/file_name_key.h"

namespace ck {

std::string tokenFileName(std::string_view containerID, std::string_view zoneName) {
  std::string key;
  key.reserve(containerID.size() + 1 + zoneName.size());
  // Container "iCloud.a" and zone "Notes" give the key "iCloud.a+Notes" and the file
  // "change-token-iCloud.a_Notes.bin".
  key.append(containerID).append("+").append(zoneName);
  return fileNameForKey("change-token-", key, ".bin");
}

std::string tokenFilePath(const std::string& stateDir, std::string_view containerID,
                          std::string_view zoneName) {
  return (std::filesystem::path(stateDir) / tokenFileName(containerID, zoneName)).string();
}

}  // namespace ck
