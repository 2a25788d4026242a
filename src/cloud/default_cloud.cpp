/*
 * Connects the real backends to the choice: it reads the web settings, fills in a state directory
 * when none is given and supplies a maker for each backend.
 */
#include "cloud/default_cloud.h"

#include "base/user_data_directory.h"
#include "cloud/cloud_choice.h"
#include "cloud/local/local_cloud.h"
#include "cloud/web/web_cloud.h"

namespace ck::cloud {

std::unique_ptr<CloudService> makeDefaultCloudService(Platform& platform,
                                                      std::string stateDirectory) {
  if (stateDirectory.empty()) stateDirectory = userDataDirectory(platform).path;
  // The local maker holds the platform by reference; it is called, if at all, before this function
  // returns.
  CloudBackendMakers makers{
      [&platform] { return local::makeLocalCloudService(local::localCloudOptions(platform)); },
      [](web::WebCloudOptions options) { return web::makeWebCloudService(std::move(options)); }};
  return chooseCloudService(web::readWebSettings(platform),
                            {std::move(stateDirectory), platform.temporaryDirectory()}, makers);
}

}  // namespace ck::cloud
