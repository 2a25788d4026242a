// The settings of the web backend, read from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace ck::cloud::web {

enum class CloudBackend { kLocal, kWeb };
enum class WebEnvironment { kProduction, kDevelopment };

inline constexpr const char* kDefaultWebServiceURL = "https://api.apple-cloudkit.com";
inline constexpr uint16_t kDefaultSignInPort = 8473;

// A variable whose value cannot be used. The reason never repeats the value:
// it may be a secret, or bytes unfit for a message.
struct SettingProblem {
  std::string variable;
  std::string reason;  // what the variable must hold

  bool operator==(const SettingProblem&) const = default;
};

struct WebSettings {
  CloudBackend backend = CloudBackend::kLocal;
  // Taken as given; the transport decides whether it may be used.
  std::string serviceURL = kDefaultWebServiceURL;
  WebEnvironment environment = WebEnvironment::kProduction;
  // The build's API token (empty unless the build names one) unless the
  // environment gives another.
  std::string apiToken;
  uint16_t signInPort = kDefaultSignInPort;
  // The web auth token to start from when the state directory holds none.
  std::optional<std::string> startingAuthToken;
  // Every unusable variable, in a fixed order; its setting keeps its default.
  // The caller reports them and does not start the backend.
  std::vector<SettingProblem> problems;
};

// The name the wire and the token file use for `environment`.
const char* environmentName(WebEnvironment environment);

// Reads the CORVANTIS_ICLOUD_BACKEND and CORVANTIS_ICLOUD_WEB_* variables. A
// variable set to the empty string counts as not set.
WebSettings readWebSettings(Platform& platform);

}  // namespace ck::cloud::web
