// The web backend: the cloud service reached through the service's public
// web services API, one container per identifier, each with its own web auth
// token file in the state directory.
#pragma once

#include <memory>
#include <string>

#include "base/log.h"
#include "base/platform.h"
#include "base/thread_starter.h"
#include "cloud/cloud_choice.h"
#include "cloud/cloud_service.h"
#include "cloud/web/http_client.h"
#include "cloud/web/web_settings.h"

namespace ck::cloud::web {

struct WebCloudOptions {
  // Service URL, environment, API token and the token to start from.
  WebSettings settings;
  // Holds each container's web auth token file.
  std::string stateDirectory;
  // Where downloaded assets are kept while a fetch hands them over: private
  // files, removed once the record's callback has returned.
  std::string temporaryDirectory;
  // Claims each of those files, so that a later helper removes what a killed
  // one left; nullptr: no claims.
  TemporaryFileClaims* temporaryFileClaims = nullptr;
  // The transport; nullptr: a CurlHttpClient of the service's own.
  HttpClient* client = nullptr;
  // Starts the service threads; must outlive the service.
  ThreadStarter* threadStarter = &systemThreadStarter();
  // Takes a line per HTTP transfer (debug) and the sign-in's warnings; must
  // outlive the service.
  const Log* log = &silentLog();
};

// Destroying the service waits for the operations still running.
std::unique_ptr<CloudService> makeWebCloudService(WebCloudOptions options);

// The options of the environment's settings, keeping state and downloads in
// `places`.
WebCloudOptions webCloudOptions(Platform& platform, const CloudPlaces& places);
// The maker of the backends' table.
std::unique_ptr<CloudService> openWebCloud(Platform& platform, const CloudPlaces& places);

}  // namespace ck::cloud::web
