/*
 * Vets the command line before the helper starts its work. All arguments are checked against
 * kSwitches first; only then is a request for help or the version answered. The returned status
 * tells main to exit with it, and an empty result lets the start go on.
 */
#include "host/info_switches.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/environment_names.h"
#include "build_config.h"

namespace ck {
namespace {

// Switches that are acted on elsewhere must be listed too, or they would be refused here. A new
// one also needs a larger array size and its own text in kUsage and writeHelp.
constexpr std::array<std::string_view, 6> kSwitches = {
    "--no-cloudkit", "--sign-in", "--token-stdin", "--sign-out", "--version", "--help"};

constexpr std::string_view kUsage =
    "usage: cloudkit-helper [CONTAINER] [--no-cloudkit]\n"
    "       cloudkit-helper --sign-in [--token-stdin] | --sign-out\n"
    "       cloudkit-helper --version | --help\n";

void writeHelp(std::ostream& out) {
  out << kUsage << "\n"
      << "Reads one JSON request a line on standard input and answers one JSON object a line\n"
         "on standard output (see docs/protocol.md).\n\n"
         "Arguments:\n"
         "  CONTAINER        the first argument beginning with \"iCloud.\" or\n"
         "                   \"com.apple.icloud.\" names the container\n"
         "  --no-cloudkit    protocol-only mode: well-formed replies without a cloud\n"
         "  --sign-in        sign in to the web backend through the browser\n"
         "  --token-stdin    with --sign-in: read a web auth token on standard input\n"
         "  --sign-out       forget the web backend's sign-in\n"
         "  --version        print the version and exit\n"
         "  --help           print this help and exit\n\n"
         "Environment:\n";
  struct Variable {
    const char* name;
    const char* meaning;
  };
  // The defaults and ranges in these texts are only printed, not applied, so a change where a
  // variable is read has to be repeated here.
  const Variable variables[] = {
      {kContainerVariable, "container of requests that name none"},
      {kStateDirVariable, "directory of the change-token files"},
      {kProtocolOnlyVariable, "\"1\": protocol-only mode"},
      {kBackendVariable, "\"local\" (default) or \"web\""},
      {kLocalStoreVariable, "directory of the local cloud's store"},
      {kLocalFaultsVariable, "fault plan of the local cloud (tests)"},
      {kLogVariable, "log on standard error: \"error\", \"warn\" (default), \"info\" or \"debug\""},
      {kWebURLVariable, "base URL of the web services"},
      {kWebEnvironmentVariable, "\"production\" (default) or \"development\""},
      {kWebAPITokenVariable, "web services API token, in place of the build's"},
      {kWebSignInPortVariable, "loopback port of the web sign-in's callback"},
      {kWebAuthTokenVariable, "web auth token to start from"},
      {kWebSchemaVariable, "JSON file of the container's record types and field types"},
      {kWebTransfersVariable, "attachment uploads and downloads at once, 1 to 32 (default 8)"},
  };
  for (const Variable& v : variables) out << "  " << v.name << "\n      " << v.meaning << "\n";
}

}  // namespace

std::optional<int> runInfoSwitches(const std::vector<std::string>& args, std::ostream& out,
                                   std::ostream& err) {
  // A container name or an empty argument is passed over, while a lone "-" counts as a switch and
  // is refused as unknown.
  auto isSwitch = [](const std::string& arg) { return !arg.empty() && arg[0] == '-'; };
  auto known = [](const std::string& arg) {
    // The match is exact, so "--version=1" is unknown.
    return std::find(kSwitches.begin(), kSwitches.end(), arg) != kSwitches.end();
  };
  auto given = [&args](std::string_view name) {
    // The size check keeps begin() + 1 valid when the argument vector is empty.
    return args.size() > 1 && std::find(args.begin() + 1, args.end(), name) != args.end();
  };
  // Starts at 1 to pass over the program name. The loop covers every argument before any switch is
  // answered, so "--help --bogus" prints the usage and returns 2.
  for (size_t i = 1; i < args.size(); ++i) {
    // For "--token=abc" only "--token" is printed; without a '=' find gives npos and substr keeps
    // the whole argument.
    if (isSwitch(args[i]) && !known(args[i])) {
      // Only the name: a value after '=' may be a secret.
      err << "cloudkit-helper: unknown switch "
          << std::string_view(args[i]).substr(0, args[i].find('=')) << "\n"
          << kUsage;
      return kUsageStatus;
    }
  }
  // Help is tested first, so with both switches given the version is not printed.
  if (given("--help")) {
    writeHelp(out);
    return 0;
  }
  if (given("--version")) {
    out << "cloudkit-helper " << CK_VERSION << "\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace ck
