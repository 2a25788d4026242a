#include <unistd.h>

#include <filesystem>

#include "cloud/local/local_cloud.h"

namespace ck::cloud::local {
namespace {

constexpr const char* kStoreVariable = "CORVANTIS_ICLOUD_LOCAL_STORE";
constexpr const char* kFaultsVariable = "CORVANTIS_ICLOUD_LOCAL_FAULTS";
constexpr const char* kStoreFolderName = "corvantis-local-cloud";

std::optional<std::string> nonEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

LocalCloudOptions localCloudOptions(Platform& platform) {
  LocalCloudOptions options;
  if (auto store = nonEmpty(platform.environment(kStoreVariable))) {
    options.storeDirectory = *store;
  } else {
    auto base = nonEmpty(platform.applicationSupportDirectory());
    // The temporary directory is shared: a per-user name there, so that
    // one user's store never stands in another's way.
    options.storeDirectory =
        base ? (std::filesystem::path(*base) / kStoreFolderName).string()
             : (std::filesystem::path(platform.temporaryDirectory()) /
                (std::string(kStoreFolderName) + "-" + std::to_string(::geteuid())))
                   .string();
  }
  options.faultPlanPath = nonEmpty(platform.environment(kFaultsVariable));
  return options;
}

}  // namespace ck::cloud::local
