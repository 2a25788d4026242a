// The command line of local-cloud-server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/platform.h"
#include "server/sign_in_callback.h"
#include "server/web_auth.h"

namespace ck::server {

// A shorter --sign-in-code is refused.
inline constexpr size_t kMinSignInCodeLength = 16;

struct ServerOptions {
  std::string storeDirectory;  // --store, else the local cloud's default store
  std::string bindAddress = "127.0.0.1";
  int port = 8472;  // 0: any free port
  // --api-token, else one made up at start and printed.
  std::optional<std::string> apiToken;
  // --sign-in-code, else one made up at start and printed.
  std::optional<std::string> signInCode;
  std::string signInCallback;  // empty: sign-in is refused
  // --encode-callback-token: the token in the callback's query as %XX.
  CallbackTokenForm callbackTokenForm = CallbackTokenForm::kUnencoded;
  std::optional<std::string> userToken;  // valid from the start
  // --user-name "First Last": the names users/current gives; none when empty.
  std::string userFirstName;
  std::string userLastName;
  std::optional<std::string> faultPlanPath;  // --faults, else the local cloud's variable
  std::optional<std::string> schemaPath;     // --schema: enforce its record types
  TokenLifetimes lifetimes;
  TokenRotation rotation = TokenRotation::kPreviousStaysValid;
};

// What the command line asks for: options to serve with, the usage text to
// print (--help), or the error that stops the server.
struct UsageRequested {};
struct OptionsError {
  std::string message;
};
using ParsedOptions = std::variant<ServerOptions, UsageRequested, OptionsError>;

ParsedOptions parseServerOptions(const std::vector<std::string>& args, Platform& platform);

// The text --help prints.
const char* serverUsage();

}  // namespace ck::server
