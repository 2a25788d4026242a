// The identity preflight: whether this process may create a cloud container.
// Creating one without the iCloud entitlement ends the process instead of
// failing, so every cloud command asks this first.
#pragma once

#include <optional>
#include <string>

#include "base/platform.h"
#include "base/value.h"
#include "core/command.h"

namespace ck {

struct IdentityRefusal {
  std::string error;  // "no-bundle-identity" or "missing-entitlement"
  std::string message;
};

// Runs the probes afresh; nothing when the command may go on. An unreadable
// signature does not refuse: only a signature that was read and lacks the
// iCloud services key does.
std::optional<IdentityRefusal> identityRefusal(Platform& platform);

// The preflight as a command runs it: true when it refused the request and
// has answered it, so the command stops there.
// Its end goes to `log`.
bool sentIdentityRefusal(CommandContext& context, const OptValue& req, const RequestLog& log);

}  // namespace ck
