// How a helper owns its spill files in one directory: a hidden file, locked
// for as long as the helper has spill files there, that lists the name of
// each one before the file is made. A helper starting later that can take
// the lock knows the owner died, and removes what it listed. One lock per
// process and directory, however many notes are in flight.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace ck {

class SpillOwnerFile {
 public:
  // A new owner file in `directory`, made, locked, written and removed
  // through `files`; nothing when it cannot be made.
  static std::unique_ptr<SpillOwnerFile> create(FileSystem& files, const std::string& directory);
  SpillOwnerFile(FileSystem& files, std::unique_ptr<LockedFile> locked, std::string path)
      : files_(files), locked_(std::move(locked)), path_(std::move(path)) {}

  // Adds the names (without a directory) to the list, in one write.
  bool list(std::string_view firstName, std::string_view secondName);
  // Removes the owner file while still holding its lock. For when none of
  // the listed files is left, or the process is ending.
  void remove();

 private:
  FileSystem& files_;
  std::unique_ptr<LockedFile> locked_;
  std::string path_;
};

// Whether `name` (without a directory) has the form of an owner file.
bool isSpillOwnerFileName(std::string_view name);

// Removes, in `directory`, the owner file `name` and every spill file it
// lists, when it is a regular file of this user that nobody holds locked: its
// helper has died. The owner file stays, for a later sweep, while its list
// cannot be read or a file it lists cannot be removed.
void removeIfOwnerDied(FileSystem& files, const std::string& directory, const std::string& name);

}  // namespace ck
