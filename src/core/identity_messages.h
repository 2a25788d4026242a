// The developer-facing explanations of the identity preflight's two refusals.
#pragma once

#include <string>

#include "base/platform.h"

namespace ck {

// For "no-bundle-identity": not inside an app bundle, or no bundle identifier.
std::string noBundleIdentityMessage(const BundleIdentity& bundle);

// For "missing-entitlement": a readable signature without the iCloud services key.
std::string missingEntitlementMessage(const std::string& bundleID, const SigningState& signing);

}  // namespace ck
