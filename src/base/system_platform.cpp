#include <cstdlib>

#include "base/platform.h"
#include "build_config.h"

namespace ck {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Off the platforms with app bundles the helper reports the build's bundle
// identifier inside an app, and a signature that cannot be read: the identity
// check then lets commands through to the cloud backend.
class SystemPlatform final : public Platform {
 public:
  BundleIdentity bundleIdentity() override { return {CK_BUNDLE_IDENTIFIER, true}; }
  SigningState signingHasICloudService() override { return {}; }

  std::optional<std::string> applicationSupportDirectory() override {
    if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') return xdg;
    if (auto home = env("HOME"); home && !home->empty()) return *home + "/.local/share";
    return std::nullopt;
  }

  std::string temporaryDirectory() override {
    if (auto tmp = env("TMPDIR"); tmp && !tmp->empty()) return *tmp;
    return "/tmp";
  }

  std::optional<std::string> environment(const std::string& name) override {
    return env(name.c_str());
  }
};

}  // namespace

Platform& systemPlatform() {
  // Never destroyed: threads still running as the process exits may use it.
  static SystemPlatform* const platform = new SystemPlatform;
  return *platform;
}

}  // namespace ck
