#include "cloud/web/web_connection.h"

#include <filesystem>

#include "cloud/web/web_errors.h"

namespace ck::cloud::web {
namespace {

WebServiceAddress addressOf(const WebSettings& settings, const std::string& containerID) {
  return {settings.serviceURL, containerID, environmentName(settings.environment),
          settings.apiToken};
}

}  // namespace

WebConnection::WebConnection(WebBackend& backend, const std::string& containerID)
    : tokenFile_(backend.options().stateDirectory, containerID,
                 environmentName(backend.options().settings.environment)),
      session_(addressOf(backend.options().settings, containerID), tokenFile_, backend.client(),
               backend.options().settings.startingAuthToken, *backend.options().log),
      fieldTypes_(backend.options().settings.schema,
                  (std::filesystem::path(backend.options().stateDirectory) /
                   learnedFieldTypesFileName(
                       containerID, environmentName(backend.options().settings.environment)))
                      .string()),
      temporaryDirectory_(backend.options().temporaryDirectory),
      temporaryFileClaims_(backend.options().temporaryFileClaims),
      threadStarter_(*backend.options().threadStarter),
      transfers_(backend.transfers()),
      hasApiToken_(!backend.options().settings.apiToken.empty()) {}

std::optional<Error> WebConnection::unusable() const {
  if (hasApiToken_) return std::nullopt;
  return missingApiToken();
}

}  // namespace ck::cloud::web
