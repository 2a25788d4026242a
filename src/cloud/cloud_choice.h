// Which backend the helper talks to: the settings pick one, and settings
// that cannot work give a service that answers every operation with why.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/cloud_service.h"
#include "cloud/web/web_cloud.h"
#include "cloud/web/web_settings.h"

namespace ck::cloud {

// Builds each backend; a seam so that the choice is tested without either.
struct CloudBackendMakers {
  std::function<std::unique_ptr<CloudService>()> local;
  std::function<std::unique_ptr<CloudService>(web::WebCloudOptions)> web;
};

// Where the web backend keeps its token files and its downloads.
struct CloudPlaces {
  std::string stateDirectory;
  std::string temporaryDirectory;
};

// Why the chosen backend cannot start: a variable that holds nothing usable
// (for the local backend, only the backend variable counts), or a web
// backend without an API token. Code 5 (badContainer): the container is not
// set up for this helper to reach, and no retry helps.
std::optional<Error> cloudSettingsError(const web::WebSettings& settings);

std::unique_ptr<CloudService> chooseCloudService(web::WebSettings settings, CloudPlaces places,
                                                 const CloudBackendMakers& makers);

}  // namespace ck::cloud
