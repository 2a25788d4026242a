/*
 * Decides from one environment variable which cloud service the program gets. pickBackend finds
 * the row, chooseCloudService then runs that row's settings check, and its make function comes
 * last. An unknown name and rejected settings both end in unusableCloudService, so neither problem
 * reaches the caller as an exception.
 */
#include "cloud/cloud_choice.h"

#include "base/environment_names.h"
#include "cloud/unusable_cloud.h"

namespace ck::cloud {
namespace {

// "a", "a or b", "a, b or c".
std::string alternatives(std::span<const CloudBackend> backends) {
  std::string names;
  for (size_t i = 0; i < backends.size(); ++i) {
    // The last name is tested for first: with two names, i = 1 already gives " or " and no comma
    // appears.
    if (i > 0) names += i + 1 == backends.size() ? " or " : ", ";
    names += backends[i].name;
  }
  return names;
}

std::unique_ptr<CloudService> unusableCloudService(Error error, const Log& log) {
  // Every cloud command will fail with this: the first thing to read in a log.
  log.write(LogLevel::kError, "cloud-unusable", {{"reason", error.localizedDescription}});
  // Moved only after the log entry above has read the description.
  return makeUnusableCloudService(std::move(error));
}

}  // namespace

std::optional<Error> unusableSettings(const std::vector<SettingProblem>& problems) {
  if (problems.empty()) return std::nullopt;
  std::string reasons;
  for (const SettingProblem& problem : problems) {
    if (!reasons.empty()) reasons += "; ";
    reasons += problem.variable + " " + problem.reason;
  }
  return makeCloudError(kBadContainer, "The cloud settings cannot be used: " + reasons + ".");
}

std::variant<const CloudBackend*, SettingProblem> pickBackend(
    std::span<const CloudBackend> backends, Platform& platform) {
  std::optional<std::string> name = platform.environment(kBackendVariable);
  // The table must hold at least one row for front(). The pointer refers into the caller's table
  // and is good only as long as that is.
  if (!name || name->empty()) return &backends.front();
  for (const CloudBackend& backend : backends)
    if (*name == backend.name) return &backend;
  return SettingProblem{kBackendVariable, "must be " + alternatives(backends)};
}

std::unique_ptr<CloudService> chooseCloudService(std::span<const CloudBackend> backends,
                                                 Platform& platform, const CloudPlaces& places) {
  auto picked = pickBackend(backends, platform);
  // The list passed on holds one problem, so the optional is never empty when dereferenced.
  if (auto* problem = std::get_if<SettingProblem>(&picked))
    return unusableCloudService(*unusableSettings({*problem}), *places.log);
  const CloudBackend& backend = *std::get<const CloudBackend*>(picked);
  // Calling an empty std::function would throw, hence the test.
  if (backend.settingsError) {
    if (std::optional<Error> error = backend.settingsError(platform))
      return unusableCloudService(std::move(*error), *places.log);
  }
  return backend.make(platform, places);
}

}  // namespace ck::cloud
