// The backends the helper can talk to, one row each. Adding a backend is a
// folder under cloud/ and a row here; nothing else names a backend.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/platform.h"
#include "cloud/cloud_choice.h"

namespace ck::cloud {

// The default (used when CORVANTIS_ICLOUD_BACKEND is not set) first.
std::span<const CloudBackend> cloudBackends();

// The backend CORVANTIS_ICLOUD_BACKEND names. A backend keeps its state in
// `stateDirectory`, the start-up state directory; empty: the per-user data
// directory. Its files in the temporary directory are claimed through
// `temporaryFileClaims` when given. It writes to `log`, which outlives it.
std::unique_ptr<CloudService> makeDefaultCloudService(
    Platform& platform, std::string stateDirectory = {},
    TemporaryFileClaims* temporaryFileClaims = nullptr, const Log& log = silentLog());

}  // namespace ck::cloud
