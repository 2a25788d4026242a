#include "cloud/web/web_settings.h"

#include <charconv>

#include "base/environment_names.h"
#include "build_config.h"
#include "cloud/web/service_url.h"

namespace ck::cloud::web {
namespace {

std::optional<std::string> setting(Platform& platform, const char* variable) {
  auto value = platform.environment(variable);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Decimal digits only, no sign or blanks, from `least` to `most`.
std::optional<unsigned> wholeNumber(const std::string& text, unsigned least, unsigned most) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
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
  // The comparison is exact, so "Web" matches neither name and is noted as a problem.
  if (!value || *value == byDefault.name) return byDefault.choice;
  if (*value == other.name) return other.choice;
  settings.problems.push_back(
      {variable, std::string("must be ") + byDefault.name + " or " + other.name});
  return byDefault.choice;
}

void readSignInPort(Platform& platform, WebSettings& settings) {
  auto value = setting(platform, kWebSignInPortVariable);
  if (!value) return;
  if (auto port = wholeNumber(*value, 1, 65535))
    settings.signInPort = static_cast<uint16_t>(*port);
  else
    settings.problems.push_back({kWebSignInPortVariable, "must be a port number from 1 to 65535"});
}

void readTransfers(Platform& platform, WebSettings& settings) {
  auto value = setting(platform, kWebTransfersVariable);
  if (!value) return;
  if (auto transfers = wholeNumber(*value, 1, kMostTransfers))
    settings.transfers = *transfers;
  else
    settings.problems.push_back({kWebTransfersVariable, "must be a whole number from 1 to " +
                                                            std::to_string(kMostTransfers)});
}

void readSchema(Platform& platform, WebSettings& settings) {
  auto path = setting(platform, kWebSchemaVariable);
  if (!path) return;
  auto read = readRecordSchemaFile(*path);
  if (auto* problem = std::get_if<std::string>(&read))
    settings.problems.push_back(
        {kWebSchemaVariable, "must name a usable schema file: " + *problem});
  else
    settings.schema = std::get<RecordSchema>(std::move(read));
}

}  // namespace

const char* environmentName(WebEnvironment environment) {
  return environment == WebEnvironment::kDevelopment ? "development" : "production";
}

WebSettings readWebSettings(Platform& platform) {
  WebSettings settings;
  settings.serviceURL = setting(platform, kWebURLVariable).value_or(kDefaultWebServiceURL);
  // The tokens ride in the query: in clear only to this machine.
  if (!isUsableServiceURL(settings.serviceURL))
    settings.problems.push_back({kWebURLVariable,
                                 "must be an https:// address, or plain http:// to this machine "
                                 "(localhost, 127.0.0.1, [::1])"});
  settings.environment = oneOf<WebEnvironment>(
      platform, kWebEnvironmentVariable, {"production", WebEnvironment::kProduction},
      {"development", WebEnvironment::kDevelopment}, settings);
  settings.apiToken = setting(platform, kWebAPITokenVariable).value_or(CK_WEB_API_TOKEN);
  readSignInPort(platform, settings);
  readTransfers(platform, settings);
  settings.startingAuthToken = setting(platform, kWebAuthTokenVariable);
  readSchema(platform, settings);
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
