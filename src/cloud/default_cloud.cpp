#include "cloud/default_cloud.h"

#include "cloud/local/local_cloud.h"

namespace ck::cloud {

// Off Apple platforms the embedded local cloud is the only backend there is.
std::unique_ptr<CloudService> makeDefaultCloudService(Platform& platform) {
  return local::makeLocalCloudService(local::localCloudOptions(platform));
}

}  // namespace ck::cloud
