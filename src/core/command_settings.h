// The settings one command works with, fixed when it starts. A later request
// may change container, zone or state directory while the command is still
// under way; every stage of the command keeps to these.
#pragma once

#include <memory>
#include <string>

#include "cloud/cloud_service.h"
#include "cloud/record.h"

namespace ck {

struct CommandSettings {
  std::shared_ptr<cloud::Container> container;
  std::string containerID;
  cloud::ZoneID zoneID;
  std::string stateDir;

  std::shared_ptr<cloud::Database> database() const { return container->privateCloudDatabase(); }
};

}  // namespace ck
