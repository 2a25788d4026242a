#include "cloud/container_cache.h"

namespace ck::cloud {

std::shared_ptr<Container> ContainerCache::container(const std::string& identifier) {
  MutexLock lock(mutex_);
  auto& container = containers_[identifier];
  if (!container) container = make_(identifier);
  return container;
}

}  // namespace ck::cloud
