/*
 * Turns the command line into a ServerOptions, a request for the usage text or an error message.
 * parseServerOptions starts from the local cloud's settings and walks the arguments once, from
 * left to right. Flags without a value are handled in the loop itself, while options with a value
 * are looked up in the valueOptions table, whose setter checks the text and writes it into the
 * options. A setter reports bad input by returning a message, and the first message ends the
 * parse, so half-filled options never reach the caller.
 */
#include "server/server_options.h"

#include <charconv>
#include <functional>
#include <map>

#include "cloud/local/local_cloud.h"
#include "server/sign_in_page.h"

namespace ck::server {
namespace {

// Succeeds only when the whole text is one number within low and high, both included. from_chars
// skips no spaces and takes no leading "+", and the test of end refuses trailing text: "80x"
// parses 80 but stops at the x. Empty text and numbers too large for int64_t come back as an error
// in ec.
std::optional<int64_t> wholeNumber(const std::string& text, int64_t low, int64_t high) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high)
    return std::nullopt;
  return n;
}

// Applies one option's value; an error message when the value is unusable.
using Setter = std::function<std::optional<std::string>(ServerOptions&, const std::string&)>;

// Writes to out only on success, so a refused value leaves the default lifetime in place.
std::optional<std::string> setSeconds(std::chrono::seconds& out, const std::string& value,
                                      const char* name) {
  // Zero is refused, as such a token would be expired when minted. The upper bound is ten years,
  // 315,360,000 seconds: as nanoseconds that is about 3.2e17, which leaves room in an int64_t when
  // it is added to a present-day time.
  auto n = wholeNumber(value, 1, int64_t{10} * 365 * 24 * 3600);
  if (!n) return std::string(name) + " wants a number of seconds";
  out = std::chrono::seconds(*n);
  return std::nullopt;
}

// Because empty text is refused, a secret set through here is never empty, and an unset optional
// remains the one sign that the option was not given.
std::optional<std::string> setSecret(std::optional<std::string>& out, const std::string& value,
                                     const char* name) {
  if (value.empty()) return std::string(name) + " wants a non-empty value";
  out = value;
  return std::nullopt;
}

// The table is built on the first call and shared afterwards. It has to be one static object,
// since the parser compares an iterator from one call with end() from another. A new option that
// takes a value needs an entry here and a line in serverUsage.
const std::map<std::string, Setter>& valueOptions() {
  static const std::map<std::string, Setter> options = {
      {"--store",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         if (v.empty()) return "--store wants a directory";
         o.storeDirectory = v;
         return std::nullopt;
       }},
      {"--port",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         // The range check comes before the cast, so the port fits an int. Zero is let through
         // because it asks for a free port.
         auto n = wholeNumber(v, 0, 65535);
         if (!n) return "--port wants a number from 0 to 65535";
         o.port = static_cast<int>(*n);
         return std::nullopt;
       }},
      {"--bind",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         if (v.empty()) return "--bind wants an address";
         o.bindAddress = v;
         return std::nullopt;
       }},
      {"--api-token", [](ServerOptions& o,
                         const std::string& v) { return setSecret(o.apiToken, v, "--api-token"); }},
      {"--sign-in-code",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         // Wrong codes are throttled, but a short code still falls to a
         // guess in few tries.
         if (v.size() < kMinSignInCodeLength)
           return "--sign-in-code wants at least " + std::to_string(kMinSignInCodeLength) +
                  " characters, so that it cannot be guessed; leave it out and the server "
                  "makes one up and prints it";
         return setSecret(o.signInCode, v, "--sign-in-code");
       }},
      {"--user-token",
       [](ServerOptions& o, const std::string& v) {
         return setSecret(o.userToken, v, "--user-token");
       }},
      {"--user-name",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         if (v.empty()) return "--user-name wants a name";
         // Splits at the first space only: "Ann Mary Lee" gives "Ann" and "Mary Lee". Without a
         // space, substr up to npos takes the whole text as the first name, and the last name is
         // emptied so that none is left over from an earlier --user-name.
         size_t space = v.find(' ');
         o.userFirstName = v.substr(0, space);
         o.userLastName = space == std::string::npos ? "" : v.substr(space + 1);
         return std::nullopt;
       }},
      {"--sign-in-callback",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         if (!isUsableCallbackURL(v)) return "--sign-in-callback wants an http:// or https:// URL";
         o.signInCallback = v;
         return std::nullopt;
       }},
      {"--faults",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         o.faultPlanPath = v;
         return std::nullopt;
       }},
      {"--schema",
       [](ServerOptions& o, const std::string& v) -> std::optional<std::string> {
         if (v.empty()) return "--schema wants a file";
         o.schemaPath = v;
         return std::nullopt;
       }},
      {"--token-lifetime",
       [](ServerOptions& o, const std::string& v) {
         return setSeconds(o.lifetimes.standard, v, "--token-lifetime");
       }},
      {"--kept-token-lifetime",
       [](ServerOptions& o, const std::string& v) {
         return setSeconds(o.lifetimes.keptSignedIn, v, "--kept-token-lifetime");
       }},
  };
  return options;
}

}  // namespace

ParsedOptions parseServerOptions(const std::vector<std::string>& args, Platform& platform) {
  // The local cloud's settings go in first, so that --store and --faults override them and their
  // absence keeps them.
  cloud::local::LocalCloudOptions local = cloud::local::localCloudOptions(platform);
  ServerOptions options;
  options.storeDirectory = local.storeDirectory;
  options.faultPlanPath = local.faultPlanPath;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins over what follows it but not over an earlier error: "--help --port x" gives the
    // usage text, "--port x --help" the complaint about the port.
    if (arg == "--help" || arg == "-h") return UsageRequested{};
    // The two flags are matched before the table lookup, because whatever is found there consumes
    // the next argument as its value.
    if (arg == "--single-use-tokens") {
      options.rotation = TokenRotation::kSingleUse;
      continue;
    }
    if (arg == "--encode-callback-token") {
      options.callbackTokenForm = CallbackTokenForm::kPercentEncoded;
      continue;
    }
    auto option = valueOptions().find(arg);
    if (option == valueOptions().end()) return OptionsError{"unknown option " + arg};
    // Without this test, an option at the very end would make the ++i below read past the
    // arguments.
    if (i + 1 == args.size()) return OptionsError{arg + " wants a value"};
    // Steps over the value whatever it looks like: "--store --help" names a directory called
    // "--help". An option given twice keeps its last value.
    if (auto error = option->second(options, args[++i])) return OptionsError{*error};
  }
  return options;
}

const char* serverUsage() {
  return R"(usage: local-cloud-server [options]
Serves the local cloud store in the web services wire protocol at
http://ADDRESS:PORT/database/1/<container>/<environment>/<database>/...

  --store DIR               the store (default: CORVANTIS_ICLOUD_LOCAL_STORE, else the
                            local cloud's default store)
  --port N                  port to listen on (default 8472; 0 picks a free one)
  --bind ADDRESS            address to listen on (default 127.0.0.1)
  --api-token T             the API token clients send as ckAPIToken (default: made up
                            at start and printed)
  --sign-in-code C          the code the sign-in page asks for, 16 characters or more
                            (default: made up at start and printed); after 10 wrong codes
                            from one address, or 100 in all, sign-in is locked until restart
  --sign-in-callback URL    where the sign-in page sends the browser with ?ckWebAuthToken=
                            and the token as the service sends it, unencoded ("+", "/"
                            and "=" as they are): decode only %XX, never "+" as a space
  --encode-callback-token   percent-encode the token in the callback instead, for
                            clients whose query parser turns "+" into a space
  --user-token T            T is a valid web auth token of the user from the start
  --user-name "FIRST LAST"  the user's names, which users/current then gives (default:
                            none, as for a user whom others cannot look up)
  --faults FILE             fault plan (default: CORVANTIS_ICLOUD_LOCAL_FAULTS)
  --schema FILE             refuse, as the service does, any record type, field or
                            value type that FILE (the web backend's JSON schema file,
                            CORVANTIS_ICLOUD_WEB_SCHEMA) does not declare. Use it
                            to test a host as it will meet a real container; without
                            it any record type and field is taken
  --token-lifetime S        seconds a web auth token lives (default 1800)
  --kept-token-lifetime S   the same when "keep me signed in" was ticked (default 1209600)
  --single-use-tokens       a token stops working once its successor is handed out
  --help                    this text

The first line printed is the address served. SIGTERM or SIGINT ends the server.
)";
}

}  // namespace ck::server
