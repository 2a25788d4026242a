#include "host/sign_in_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/environment_names.h"
#include "base/file_io.h"
#include "base/user_data_directory.h"
#include "build_config.h"
#include "cloud/backend_table.h"
#include "cloud/web/auth_token_file.h"
#include "cloud/web/http_client.h"
#include "cloud/web/web_settings.h"
#include "host/sign_in_account.h"
#include "host/sign_in_browser.h"
#include "host/sign_in_listener.h"
#include "host/sign_in_round.h"
#include "host/startup_config.h"

namespace ck {
namespace {

using cloud::web::AuthTokenFile;
using cloud::web::WebSession;

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kUnusable = 2;
// How long a browser sign-in waits, and how long after the service took a
// token another one would still make both count for nothing.
constexpr std::chrono::minutes kSignInWindow{5};
constexpr std::chrono::seconds kSecondTokenGrace{3};

// Whose sign-in the switches manage: the container and token file that the
// web backend of a helper started the same way would use.
struct SignInTarget {
  cloud::web::WebSettings settings;
  std::string container;
  std::string stateDir;

  std::string environment() const { return cloud::web::environmentName(settings.environment); }
  AuthTokenFile tokenFile() const { return AuthTokenFile(stateDir, container, environment()); }
  cloud::web::WebServiceAddress address() const {
    return {settings.serviceURL, container, environment(), settings.apiToken};
  }
};

// Skips args[0], the program name. `args` must hold at least that one element, or begin() + 1
// would lie past the end.
bool has(const std::vector<std::string>& args, const char* name) {
  return std::find(args.begin() + 1, args.end(), name) != args.end();
}

// The container variable wins over the command line, as it does for every
// request that names no container.
SignInTarget targetOf(const std::vector<std::string>& args, Platform& platform) {
  StartupConfig config = readStartupConfig(args, platform);
  SignInTarget target;
  target.settings = cloud::web::readWebSettings(platform);
  // A backend variable that names no backend makes the settings as unusable
  // here as for a helper started with them.
  auto picked = cloud::pickBackend(cloud::cloudBackends(), platform);
  if (auto* problem = std::get_if<cloud::SettingProblem>(&picked))
    target.settings.problems.insert(target.settings.problems.begin(), *problem);
  auto fromEnvironment = platform.environment(kContainerVariable);
  if (fromEnvironment && !fromEnvironment->empty())
    target.container = *fromEnvironment;
  else
    target.container = config.argContainer.value_or(CK_DEFAULT_CONTAINER);
  target.stateDir =
      config.startStateDir.empty() ? userDataDirectory(platform).path : config.startStateDir;
  return target;
}

// Text from the service goes to a terminal: no control bytes that could
// move the cursor or rewrite what was printed.
std::string printable(std::string text) {
  // Where char is signed, the bytes of non-ASCII UTF-8 text are negative, and `c >= 0` keeps them
  // from being replaced. So an escape byte (0x1b) or a line feed becomes '?', while the two bytes
  // C3 A9 pass through.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; }, '?');
  return text;
}

// Gives the status back so that a caller can report and return in one statement.
int fail(const std::string& message, int status = kFailed) {
  std::fprintf(stderr, "cloudkit-helper: %s\n", message.c_str());
  return status;
}

// Asks users/current whom `token` signs in, giving up by `deadline`. The
// newest token the answer handed out is the one to keep.
TokenVerdict checkToken(const SignInTarget& target, const std::string& token,
                        SignInClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SignInClock::now());
  if (left <= std::chrono::milliseconds::zero())
    return cloud::makeCloudError(cloud::kNetworkFailure, "No time was left to ask the service.");
  cloud::web::CurlSettings settings;
  settings.connectTimeout = std::min(settings.connectTimeout, left);
  settings.totalTimeout = left;
  cloud::web::CurlHttpClient client(settings);
  HeldToken held(token);
  WebSession session(target.address(), held, client);
  UserAnswer user = signedInUser(session);
  if (auto* error = std::get_if<cloud::Error>(&user)) return std::move(*error);
  if (!held.current())
    return cloud::makeCloudError(cloud::kNotAuthenticated, "The service dropped the sign-in.");
  return CheckedToken{*held.current(), std::get<SignedInUser>(std::move(user))};
}

// Writes a token the service took to the token file, and says whom it
// signed in.
int keepSignIn(const SignInTarget& target, const CheckedToken& checked) {
  createDirectories(systemFileSystem(), target.stateDir);
  AuthTokenFile file = target.tokenFile();
  if (!file.replace(checked.tokenToKeep))
    return fail("Could not store the sign-in in " + file.path() + ".");
  std::printf("Signed in to %s as %s.\n", target.container.c_str(),
              printable(checked.user.shownName()).c_str());
  return kSucceeded;
}

int refusedSignIn(const cloud::Error& error) {
  return fail("The service did not accept the sign-in: " + error.localizedDescription);
}

int signInWithTokenFromInput(const SignInTarget& target) {
  std::string token;
  if (!std::getline(std::cin, token)) return fail("No token on standard input.");
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) return fail("No token on standard input.");
  if (token.size() > cloud::web::kMaxAuthTokenFileBytes)
    return fail("The line on standard input is too long to be a token.");
  TokenVerdict verdict = checkToken(target, token, SignInClock::now() + kSignInWindow);
  if (auto* error = std::get_if<cloud::Error>(&verdict)) return refusedSignIn(*error);
  return keepSignIn(target, std::get<CheckedToken>(verdict));
}

// Asks the service where to sign in, within what is left of the window, and
// shows the address; false, once it has said why, when the service gave none.
bool showSignInAddress(const SignInTarget& target, SignInClock::time_point windowEnd) {
  HeldToken none;
  cloud::web::CurlSettings settings;
  settings.totalTimeout =
      std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - SignInClock::now());
  cloud::web::CurlHttpClient client(settings);
  WebSession probe(target.address(), none, client);
  AccountAnswer address = signInAddress(probe);
  if (auto* error = std::get_if<cloud::Error>(&address)) {
    fail("The service gave no sign-in address: " + error->localizedDescription);
    return false;
  }
  std::printf("Sign in at this address:\n%s\n", printable(std::get<std::string>(address)).c_str());
  bool opened = openInBrowser(std::get<std::string>(address));
  std::printf("%s Waiting up to %d minutes for the sign-in to come back to port %u...\n",
              opened ? "Opened it in your browser." : "Open it in a browser.",
              static_cast<int>(kSignInWindow.count()), unsigned{target.settings.signInPort});
  std::fflush(stdout);
  return true;
}

// Keeps what the round signed in, and lets its pages say whether it was.
int finishRound(const SignInTarget& target, SignInRound& round) {
  RoundOutcome outcome = round.waitForOutcome();
  switch (outcome.end) {
    case RoundEnd::kSignedIn: {
      int status = keepSignIn(target, *outcome.account);
      round.settle(status == kSucceeded);
      return status;
    }
    case RoundEnd::kTwoTokens:
      return fail(
          "Two different sign-ins came back at once, so neither was kept: another program may "
          "have tried to sign you in to its account. Run --sign-in again.");
    case RoundEnd::kRefused:
      return refusedSignIn(*outcome.error);
    case RoundEnd::kTimedOut:
      break;
  }
  return fail("No sign-in came back within " + std::to_string(kSignInWindow.count()) +
              " minutes; run --sign-in again to retry.");
}

int signInThroughBrowser(const SignInTarget& target) {
  auto windowEnd = SignInClock::now() + kSignInWindow;
  SignInRound round(
      [&target](const std::string& token, SignInClock::time_point deadline) {
        return checkToken(target, token, deadline);
      },
      windowEnd, kSecondTokenGrace);
  // Listening before the address is shown, so that no redirect can come
  // back to a closed port.
  SignInListener listener(round);
  uint16_t port = target.settings.signInPort;
  if (std::holds_alternative<std::string>(listener.start(port))) {
    return fail("Cannot listen on 127.0.0.1 port " + std::to_string(port) + "; set " +
                kWebSignInPortVariable + " to a free port that the sign-in callback names.");
  }
  if (!showSignInAddress(target, windowEnd)) return kFailed;
  return finishRound(target, round);
}

int signOut(const SignInTarget& target) {
  AuthTokenFile file = target.tokenFile();
  if (!file.forget()) return fail("Could not remove " + file.path() + ".");
  std::printf("Signed out of %s.\n", target.container.c_str());
  return kSucceeded;
}

}  // namespace

std::optional<int> runSignInSwitches(const std::vector<std::string>& args, Platform& platform) {
  bool signIn = has(args, "--sign-in");
  bool fromInput = has(args, "--token-stdin");
  bool signOutAsked = has(args, "--sign-out");
  if (!signIn && !fromInput && !signOutAsked) return std::nullopt;
  if (signIn == signOutAsked || (fromInput && !signIn))
    return fail("use --sign-in, --sign-in --token-stdin or --sign-out, one of them.", kUnusable);
  SignInTarget target = targetOf(args, platform);
  // Signing out needs no API token, only settings that name the right file.
  if (auto error = cloud::web::webSettingsError(target.settings);
      error && (signIn || !target.settings.problems.empty()))
    return fail(error->localizedDescription, kUnusable);
  if (signOutAsked) return signOut(target);
  return fromInput ? signInWithTokenFromInput(target) : signInThroughBrowser(target);
}

}  // namespace ck
