// The cloud backend the helper uses unless a test injects another.
#pragma once

#include <memory>

#include "base/platform.h"
#include "cloud/cloud_service.h"

namespace ck::cloud {

std::unique_ptr<CloudService> makeDefaultCloudService(Platform& platform);

}  // namespace ck::cloud
