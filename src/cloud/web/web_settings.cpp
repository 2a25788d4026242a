#include "cloud/web/web_settings.h"

#include <charconv>

#include "base/environment_names.h"
#include "build_config.h"

namespace ck::cloud::web {
namespace {

std::optional<std::string> setting(Platform& platform, const char* variable) {
  auto value = platform.environment(variable);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Decimal digits only, no sign or blanks, 1 to 65535.
std::optional<uint16_t> portNumber(const std::string& text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

template <typename Choice>
struct Named {
  const char* name;
  Choice choice;
};

// The choice the variable names: `byDefault` when it is not set, and when it
// names neither, with a problem noted.
template <typename Choice>
Choice oneOf(Platform& platform, const char* variable, Named<Choice> byDefault, Named<Choice> other,
             WebSettings& settings) {
  auto value = setting(platform, variable);
  if (!value || *value == byDefault.name) return byDefault.choice;
  if (*value == other.name) return other.choice;
  settings.problems.push_back(
      {variable, std::string("must be ") + byDefault.name + " or " + other.name});
  return byDefault.choice;
}

void readSignInPort(Platform& platform, WebSettings& settings) {
  auto value = setting(platform, kWebSignInPortVariable);
  if (!value) return;
  if (auto port = portNumber(*value))
    settings.signInPort = *port;
  else
    settings.problems.push_back({kWebSignInPortVariable, "must be a port number from 1 to 65535"});
}

}  // namespace

const char* environmentName(WebEnvironment environment) {
  return environment == WebEnvironment::kDevelopment ? "development" : "production";
}

WebSettings readWebSettings(Platform& platform) {
  WebSettings settings;
  settings.serviceURL = setting(platform, kWebURLVariable).value_or(kDefaultWebServiceURL);
  settings.environment = oneOf<WebEnvironment>(
      platform, kWebEnvironmentVariable, {"production", WebEnvironment::kProduction},
      {"development", WebEnvironment::kDevelopment}, settings);
  settings.apiToken = setting(platform, kWebAPITokenVariable).value_or(CK_WEB_API_TOKEN);
  readSignInPort(platform, settings);
  settings.startingAuthToken = setting(platform, kWebAuthTokenVariable);
  return settings;
}

std::optional<Error> webSettingsError(const WebSettings& settings) {
  if (auto unusable = unusableSettings(settings.problems)) return unusable;
  if (settings.apiToken.empty()) {
    return makeCloudError(kBadContainer, std::string("The web backend has no API token: set ") +
                                             kWebAPITokenVariable + ".");
  }
  return std::nullopt;
}

std::optional<Error> checkWebSettings(Platform& platform) {
  return webSettingsError(readWebSettings(platform));
}

}  // namespace ck::cloud::web
