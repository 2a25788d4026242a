// A platform whose probes, directories and environment a test sets.
#pragma once

#include <map>

#include "base/mutex.h"
#include "base/platform.h"

namespace ck::testing {

class FakePlatform final : public Platform {
 public:
  // By default: inside an app with an identifier, signature unreadable, so
  // the identity preflight lets commands through.
  BundleIdentity bundle{"app.test.helper", true};
  SigningState signing{};
  std::optional<std::string> supportDir = "/tmp";
  std::string tmpDir = "/tmp";
  int bundleProbes = 0;
  int signingProbes = 0;

  void setEnv(const std::string& name, const std::string& value) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    env_[name] = value;
  }
  void unsetEnv(const std::string& name) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    env_.erase(name);
  }

  BundleIdentity bundleIdentity() override {
    ++bundleProbes;
    return bundle;
  }
  SigningState signingHasICloudService() override {
    ++signingProbes;
    return signing;
  }
  std::optional<std::string> applicationSupportDirectory() override { return supportDir; }
  std::string temporaryDirectory() override { return tmpDir; }
  std::optional<std::string> environment(const std::string& name) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }

 private:
  Mutex mutex_;
  std::map<std::string, std::string> env_ GUARDED_BY(mutex_);
};

}  // namespace ck::testing
