/*
 * Keeps containers in a map under one mutex, filling an entry the first time its identifier is
 * asked for.
 */
#include "cloud/container_cache.h"

#include <map>

#include "base/mutex.h"

namespace ck::cloud {
namespace {

class ContainerCache final : public CloudService {
 public:
  ContainerCache(MakeContainer make, std::function<void()> end)
      : make_(std::move(make)), end_(std::move(end)) {}

  // The destructor body runs before the members are destroyed, so the containers still exist while
  // end_ runs.
  ~ContainerCache() override { end_(); }

  std::shared_ptr<Container> containerWithIdentifier(const std::string& identifier) override
      EXCLUDES(mutex_) {
    // Held across make_, so two threads asking for a new identifier cannot each make a container.
    MutexLock lock(mutex_);
    auto& container = containers_[identifier];
    if (!container) container = make_(identifier);
    return container;
  }

 private:
  const MakeContainer make_;
  const std::function<void()> end_;
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<Container>> containers_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<CloudService> makeContainerCache(MakeContainer make, std::function<void()> end) {
  return std::make_unique<ContainerCache>(std::move(make), std::move(end));
}

}  // namespace ck::cloud
