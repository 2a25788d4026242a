// A backend's cloud service: one container per identifier, made on first use
// and kept for the service's life, so that every caller naming an identifier
// shares its container, and with it the container's state (its database,
// what it learned about the account).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cloud/cloud_service.h"

namespace ck::cloud {

using MakeContainer = std::function<std::shared_ptr<Container>(const std::string& identifier)>;

// Destroying the service runs `end` (a backend waits there for the
// operations still running), then lets the containers go.
std::unique_ptr<CloudService> makeContainerCache(MakeContainer make, std::function<void()> end);

// The same for containers of type `ContainerType`, each made as
// ContainerType(backend, identifier) around the backend they share.
template <typename ContainerType, typename Backend>
std::unique_ptr<CloudService> makeContainerCache(std::shared_ptr<Backend> backend,
                                                 std::function<void()> end) {
  return makeContainerCache(
      [backend = std::move(backend)](const std::string& identifier) {
        return std::make_shared<ContainerType>(backend, identifier);
      },
      std::move(end));
}

}  // namespace ck::cloud
