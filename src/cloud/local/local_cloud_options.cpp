/*
 * Turns two environment variables and the platform's data directory into the options the local
 * cloud starts with. The default directory is worked out only when the store variable gives
 * nothing; the thread starter, file system and map size keep their struct defaults.
 */
#include <unistd.h>

#include <filesystem>

#include "base/environment_names.h"
#include "base/user_data_directory.h"
#include "cloud/local/local_cloud.h"

namespace ck::cloud::local {
namespace {

constexpr const char* kStoreFolderName = "corvantis-local-cloud";

// A variable set to an empty string counts as unset, so it selects the default store or no fault
// plan.
std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::string defaultStoreDirectory(Platform& platform) {
  UserDataDirectory base = userDataDirectory(platform);
  // In the shared temporary directory a per-user name, so that one user's
  // store never stands in another's way.
  std::string folder = base.sharedWithOtherUsers
                           ? std::string(kStoreFolderName) + "-" + std::to_string(::geteuid())
                           : kStoreFolderName;
  return (std::filesystem::path(base.path) / folder).string();
}

}  // namespace

LocalCloudOptions localCloudOptions(Platform& platform) {
  LocalCloudOptions options;
  auto store = nonEmpty(platform.environment(kLocalStoreVariable));
  options.storeDirectory = store ? *store : defaultStoreDirectory(platform);
  options.faultPlanPath = nonEmpty(platform.environment(kLocalFaultsVariable));
  return options;
}

}  // namespace ck::cloud::local
