// Which backend the helper talks to: CORVANTIS_ICLOUD_BACKEND names one row
// of a table of backends, and settings that cannot work give a service that
// answers every operation with why. Knows no backend itself: the table does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/log.h"
#include "base/platform.h"
#include "cloud/cloud_service.h"
#include "cloud/temporary_file_claims.h"

namespace ck::cloud {

// Where a backend may keep state (token files) and its downloads, and what
// it tells the log.
struct CloudPlaces {
  std::string stateDirectory;
  std::string temporaryDirectory;
  // Claims a backend's files in the temporary directory; may be nullptr.
  TemporaryFileClaims* temporaryFileClaims = nullptr;
  // Outlives the service.
  const Log* log = &silentLog();
};

// A variable whose value cannot be used. The reason never repeats the value:
// it may be a secret, or bytes unfit for a message.
struct SettingProblem {
  std::string variable;
  std::string reason;  // what the variable must hold

  bool operator==(const SettingProblem&) const = default;
};

// One backend the helper can talk to.
struct CloudBackend {
  // What CORVANTIS_ICLOUD_BACKEND holds to pick it.
  const char* name;
  // Why its settings cannot work, or nothing; empty: it reads none.
  std::function<std::optional<Error>(Platform&)> settingsError;
  // Called only once its settings passed the check.
  std::function<std::unique_ptr<CloudService>(Platform&, const CloudPlaces&)> make;
};

// Code 5 (badContainer), naming each problem: the container is not set up
// for this helper to reach, and no retry helps. Nothing when there is none.
std::optional<Error> unusableSettings(const std::vector<SettingProblem>& problems);

// The row CORVANTIS_ICLOUD_BACKEND names, the first one when it is not set
// (or empty); the problem when it names none. Names match exactly.
std::variant<const CloudBackend*, SettingProblem> pickBackend(
    std::span<const CloudBackend> backends, Platform& platform);

// The picked backend, or one answering every operation with why it cannot
// be used; that reason also goes to the log, once.
std::unique_ptr<CloudService> chooseCloudService(std::span<const CloudBackend> backends,
                                                 Platform& platform, const CloudPlaces& places);

}  // namespace ck::cloud
