// The settings of the web backend, read from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"
#include "cloud/cloud_choice.h"
#include "cloud/record_schema.h"

namespace ck::cloud::web {

enum class WebEnvironment { kProduction, kDevelopment };

inline constexpr const char* kDefaultWebServiceURL = "https://api.apple-cloudkit.com";
inline constexpr uint16_t kDefaultSignInPort = 8473;
// Attachment transfers at once: by default, and the most a setting may ask.
inline constexpr size_t kDefaultTransfers = 8;
inline constexpr size_t kMostTransfers = 32;

struct WebSettings {
  // Taken as given; one that isUsableServiceURL refuses is a problem.
  std::string serviceURL = kDefaultWebServiceURL;
  WebEnvironment environment = WebEnvironment::kProduction;
  // The build's API token (empty unless the build names one) unless the
  // environment gives another.
  std::string apiToken;
  uint16_t signInPort = kDefaultSignInPort;
  // Uploads and downloads of attachments that may run at once, 1 to
  // kMostTransfers; the calls that carry the web auth token still take turns.
  size_t transfers = kDefaultTransfers;
  // The web auth token to start from when the state directory holds none.
  std::optional<std::string> startingAuthToken;
  // The host's record types and field wire types (see field_types.h); empty
  // when no schema file is named.
  RecordSchema schema;
  // Every unusable variable, in a fixed order; its setting keeps its default.
  // The caller reports them and does not start the backend.
  std::vector<SettingProblem> problems;
};

// The name the wire and the token file use for `environment`.
const char* environmentName(WebEnvironment environment);

// Reads the CORVANTIS_ICLOUD_WEB_* variables. A variable set to the empty
// string counts as not set.
WebSettings readWebSettings(Platform& platform);

// Why the web backend cannot start with these settings: a variable that holds
// nothing usable, or no API token. Code 5 (badContainer).
std::optional<Error> webSettingsError(const WebSettings& settings);
// The same for the environment's settings: the check of the backends' table.
std::optional<Error> checkWebSettings(Platform& platform);

}  // namespace ck::cloud::web
