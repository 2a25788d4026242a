// A cloud service that cannot be used at all (a backend whose settings are
// wrong): every operation answers the one error it was made with, through
// the callbacks and in the order of any other failure, so that each command
// replies with it instead of the helper stopping.
#pragma once

#include <memory>

#include "cloud/cloud_service.h"

namespace ck::cloud {

std::unique_ptr<CloudService> makeUnusableCloudService(Error error);

}  // namespace ck::cloud
