// The cloud backend the helper uses unless a test injects another.
#pragma once

#include <memory>

#include "cloud/cloud_service.h"
#include "core/platform.h"

namespace ck::cloud {

std::unique_ptr<CloudService> makeDefaultCloudService(Platform& platform);

}  // namespace ck::cloud
