// The two cloud backends a helper can run on, as rows of a black-box test
// table: the embedded local cloud on the test's store, and the web backend
// through a local-cloud-server that serves the same store on loopback.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/cloud_env.h"
#include "support/helper_process.h"

namespace ck::testing {

enum class Backend { kLocal, kWeb };

// "Local" or "Web", as the instantiations of a backend table are named.
std::string backendName(Backend backend);
void PrintTo(Backend backend, std::ostream* os);

// Both rows, for INSTANTIATE_TEST_SUITE_P(, Suite, kBothBackends, BackendRowName()).
inline const auto kBothBackends = ::testing::Values(Backend::kLocal, Backend::kWeb);
struct BackendRowName {
  std::string operator()(const ::testing::TestParamInfo<Backend>& row) const {
    return backendName(row.param);
  }
};

class BackendEnv {
 public:
  // The API token and the starting web auth token the web row's server accepts.
  static constexpr const char* kAPIToken = "test-api-token-0123456789abcdef";
  static constexpr const char* kStartingAuthToken = "test-user-token-0123456789abcdef";

  // For the web row, starts the server (the built one unless `server` names
  // another); `serverArgs` go after the ones given here.
  explicit BackendEnv(Backend backend, std::vector<std::string> serverArgs = {},
                      Program server = Executable::kLocalCloudServer);
  ~BackendEnv();
  BackendEnv(const BackendEnv&) = delete;
  BackendEnv& operator=(const BackendEnv&) = delete;

  Backend backend() const { return backend_; }
  // A helper's environment; `device` "-b" gives a second helper its own state
  // and temporary directories on the same cloud and fault plan.
  std::map<std::string, std::optional<std::string>> env(const std::string& device = "") const;
  // The fault plan the cloud reads, for either row.
  std::string faultPlanPath() const { return cloud_.root.path() + "/faults.json"; }
  void writeFaultPlan(const std::string& json) const;
  const std::string& stateDir() const { return cloud_.state; }
  // The store both rows' clouds keep their records in.
  const std::string& storeDir() const { return cloud_.store; }
  const std::string& tmpDir() const { return cloud_.tmp; }
  // The web row's server and its address; the server is null on the local row.
  HelperProcess* server() { return server_.get(); }
  const std::string& serverURL() const { return serverURL_; }

 private:
  Backend backend_;
  CloudEnv cloud_;
  std::unique_ptr<HelperProcess> server_;
  std::string serverURL_;
};

}  // namespace ck::testing
