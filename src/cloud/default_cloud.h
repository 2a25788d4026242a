// The cloud backend the helper uses unless a test injects another.
#pragma once

#include <memory>
#include <string>

#include "base/platform.h"
#include "cloud/cloud_service.h"

namespace ck::cloud {

// The backend CORVANTIS_ICLOUD_BACKEND names (the embedded local cloud
// unless it says `web`). The web backend keeps its token files in
// `stateDirectory`, the start-up state directory; empty: the per-user data
// directory.
std::unique_ptr<CloudService> makeDefaultCloudService(Platform& platform,
                                                      std::string stateDirectory = {});

}  // namespace ck::cloud
