// The identity preflight: whether this process may create a cloud container.
// Creating one without the iCloud entitlement ends the process instead of
// failing, so every cloud command asks this first.
#pragma once

#include <optional>
#include <string>

#include "base/platform.h"

namespace ck {

struct IdentityRefusal {
  std::string error;  // "no-bundle-identity" or "missing-entitlement"
  std::string message;
};

// Runs the probes afresh; nothing when the command may go on. An unreadable
// signature does not refuse: only a signature that was read and lacks the
// iCloud services key does.
std::optional<IdentityRefusal> identityRefusal(Platform& platform);

}  // namespace ck
