// What the helper asks of the operating system beyond plain files: its own
// bundle identity and code signature, the per-user directories and the
// environment. Tests inject their own answers.
#pragma once

#include <optional>
#include <string>

namespace ck {

struct BundleIdentity {
  std::string id;  // empty when the bundle declares none
  bool insideApp = false;
};

// Invariants: hasEntitlements implies readable; hasICloud implies hasEntitlements.
struct SigningState {
  bool readable = false;
  bool hasEntitlements = false;
  bool hasICloud = false;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual BundleIdentity bundleIdentity() = 0;
  virtual SigningState signingHasICloudService() = 0;
  // The user's application data directory, or nothing when there is none.
  virtual std::optional<std::string> applicationSupportDirectory() = 0;
  virtual std::string temporaryDirectory() = 0;
  // The process environment, read afresh on every call.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
};

// The platform this process runs on.
Platform& systemPlatform();

}  // namespace ck
