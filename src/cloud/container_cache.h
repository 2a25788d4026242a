// The containers of one service, one per identifier, made on first use and
// kept for the service's life: every caller naming an identifier shares its
// container, and with it the container's state (its database, what it
// learned about the account).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "cloud/cloud_service.h"

namespace ck::cloud {

class ContainerCache {
 public:
  using Make = std::function<std::shared_ptr<Container>(const std::string& identifier)>;

  explicit ContainerCache(Make make) : make_(std::move(make)) {}

  // Safe from any thread.
  std::shared_ptr<Container> container(const std::string& identifier) EXCLUDES(mutex_);

 private:
  const Make make_;
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<Container>> containers_ GUARDED_BY(mutex_);
};

}  // namespace ck::cloud
