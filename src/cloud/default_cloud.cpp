#include "cloud/default_cloud.h"

namespace ck::cloud {

// TEMPORARY until the local cloud lands.
std::unique_ptr<CloudService> makeDefaultCloudService(Platform&) { return nullptr; }

}  // namespace ck::cloud
