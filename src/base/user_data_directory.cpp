/*
 * Takes over the platform's path when there is one, and flags only the temporary fallback as
 * shared.
 */
#include "base/user_data_directory.h"

namespace ck {

UserDataDirectory userDataDirectory(Platform& platform) {
  if (auto support = platform.applicationSupportDirectory(); support && !support->empty())
    return UserDataDirectory{std::move(*support), false};
  return UserDataDirectory{platform.temporaryDirectory(), true};
}

}  // namespace ck
