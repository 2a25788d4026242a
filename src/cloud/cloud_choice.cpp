/*
 * Checks the settings before any backend is built. An error becomes a service made from that
 * error; otherwise exactly one of the two makers is called.
 */
#include "cloud/cloud_choice.h"

#include "base/environment_names.h"
#include "cloud/unusable_cloud.h"

namespace ck::cloud {
namespace {

// A bad web setting thus does not stop the local backend.
bool countsFor(const web::WebSettings& settings, const web::SettingProblem& problem) {
  return settings.backend == web::CloudBackend::kWeb || problem.variable == kBackendVariable;
}

}  // namespace

std::optional<Error> cloudSettingsError(const web::WebSettings& settings) {
  std::string reasons;
  for (const web::SettingProblem& problem : settings.problems) {
    if (!countsFor(settings, problem)) continue;
    // Problems are gathered into one message, so that a user sees them together: two become "A
    // reason; B reason".
    if (!reasons.empty()) reasons += "; ";
    reasons += problem.variable + " " + problem.reason;
  }
  if (!reasons.empty())
    return makeCloudError(kBadContainer, "The cloud settings cannot be used: " + reasons + ".");
  // Reached only when no counted problem was found, so a missing token is never reported on top of
  // others.
  if (settings.backend == web::CloudBackend::kWeb && settings.apiToken.empty()) {
    return makeCloudError(kBadContainer, std::string("The web backend has no API token: set ") +
                                             kWebAPITokenVariable + ".");
  }
  return std::nullopt;
}

std::unique_ptr<CloudService> chooseCloudService(web::WebSettings settings, CloudPlaces places,
                                                 const CloudBackendMakers& makers) {
  if (auto error = cloudSettingsError(settings)) return makeUnusableCloudService(std::move(*error));
  if (settings.backend == web::CloudBackend::kLocal) return makers.local();
  web::WebCloudOptions options;
  // Moved only now, since the checks above still read the settings.
  options.settings = std::move(settings);
  options.stateDirectory = std::move(places.stateDirectory);
  options.temporaryDirectory = std::move(places.temporaryDirectory);
  return makers.web(std::move(options));
}

}  // namespace ck::cloud
