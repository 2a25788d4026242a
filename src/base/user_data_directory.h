// Where the helper keeps per-user data unless told otherwise: the user's
// application data directory, else the temporary directory.
#pragma once

#include <string>

#include "base/platform.h"

namespace ck {

struct UserDataDirectory {
  std::string path;
  // True for the temporary directory, which other users share: a caller
  // that puts a folder of its own there gives it a per-user name.
  bool sharedWithOtherUsers = false;
};

// The platform's application data directory when it names one that is not
// empty, else the temporary directory.
UserDataDirectory userDataDirectory(Platform& platform);

}  // namespace ck
