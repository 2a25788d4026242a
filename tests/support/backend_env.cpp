#include "support/backend_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/environment_names.h"

namespace ck::testing {

std::string backendName(Backend backend) { return backend == Backend::kWeb ? "Web" : "Local"; }

void PrintTo(Backend backend, std::ostream* os) { *os << backendName(backend); }

BackendEnv::BackendEnv(Backend backend, std::vector<std::string> serverArgs, Program server)
    : backend_(backend) {
  if (backend_ != Backend::kWeb) return;
  std::vector<std::string> args = {"--port",       "0",
                                   "--store",      cloud_.store,
                                   "--api-token",  kAPIToken,
                                   "--user-token", kStartingAuthToken,
                                   "--faults",     faultPlanPath()};
  args.insert(args.end(), serverArgs.begin(), serverArgs.end());
  server_ = std::make_unique<HelperProcess>(
      std::move(args),
      std::map<std::string, std::optional<std::string>>{{"HOME", cloud_.root.path()}}, OutputPipe{},
      std::move(server));
  serverURL_ = server_->readLine(std::chrono::seconds(30)).value_or("");
  if (serverURL_.rfind("http://", 0) != 0)
    ADD_FAILURE() << "local-cloud-server gave no address: " << serverURL_;
}

BackendEnv::~BackendEnv() {
  // Ended before the directories it serves are removed.
  server_.reset();
}

std::map<std::string, std::optional<std::string>> BackendEnv::env(const std::string& device) const {
  auto env = cloud_.env(device);
  env[kLocalFaultsVariable] = faultPlanPath();
  env[kBackendVariable] = std::nullopt;
  for (const char* name : {kWebURLVariable, kWebEnvironmentVariable, kWebAPITokenVariable,
                           kWebSignInPortVariable, kWebAuthTokenVariable})
    env[name] = std::nullopt;
  if (backend_ == Backend::kLocal) return env;
  env[kBackendVariable] = "web";
  env[kWebURLVariable] = serverURL_;
  env[kWebAPITokenVariable] = kAPIToken;
  env[kWebAuthTokenVariable] = kStartingAuthToken;
  // A store of each device's own: a helper that fell back to the local cloud
  // would not see the other device's notes.
  env[kLocalStoreVariable] = cloud_.root.path() + "/unused-store" + device;
  return env;
}

void BackendEnv::writeFaultPlan(const std::string& json) const {
  std::string staged = faultPlanPath() + ".new";
  std::ofstream(staged) << json;
  // Replaced at once: the cloud reads the plan at the start of every operation.
  std::filesystem::rename(staged, faultPlanPath());
}

}  // namespace ck::testing
