#include "cloud/backend_table.h"

#include "base/user_data_directory.h"
#include "cloud/local/local_cloud.h"
#include "cloud/web/web_cloud.h"

namespace ck::cloud {

std::span<const CloudBackend> cloudBackends() {
  static const CloudBackend kBackends[] = {
      // name, settings check, maker
      {"local", nullptr, local::openLocalCloud},
      {"web", web::checkWebSettings, web::openWebCloud},
  };
  return kBackends;
}

std::unique_ptr<CloudService> makeDefaultCloudService(Platform& platform,
                                                      std::string stateDirectory,
                                                      TemporaryFileClaims* temporaryFileClaims,
                                                      const Log& log) {
  if (stateDirectory.empty()) stateDirectory = userDataDirectory(platform).path;
  return chooseCloudService(
      cloudBackends(), platform,
      {std::move(stateDirectory), platform.temporaryDirectory(), temporaryFileClaims, &log});
}

}  // namespace ck::cloud
