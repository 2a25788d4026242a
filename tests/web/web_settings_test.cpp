// The web backend's settings from the environment: defaults, each accepted
// value, and every unusable value reported by its variable without its text.
#include "cloud/web/web_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "base/environment_names.h"
#include "build_config.h"
#include "cloud/web/web_cloud.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace ck::cloud::web {
namespace {

// Each test fills a FakePlatform with environment variables, has the settings code read it, and
// compares the outcome with expectations built by hand. The table from rows() drives the main
// test: every row starts from defaults(), defaultsWith() applies only what the row changes, and
// expectSettings() compares the result field by field. Problems are compared as whole
// variable-and-reason pairs, so the constants below must match the reader's wording exactly. The
// remaining tests cover the schema file, the literal defaults, the error made from unusable
// settings and the options handed to the backend.
struct SettingsRow {
  std::string label;
  std::map<std::string, std::string> environment;
  WebSettings expected;
};

// Fields other than the API token keep WebSettings' own initial values, so a changed initial value
// moves the expectation along with it. DefaultsAreTheDocumentedOnes pins the literal values for
// that reason.
WebSettings defaults() {
  WebSettings settings;
  settings.apiToken = CK_WEB_API_TOKEN;
  return settings;
}

// Takes any callable that accepts a WebSettings& and edits it in place; what the callable returns
// is ignored.
template <typename Change>
WebSettings defaultsWith(Change change) {
  WebSettings settings = defaults();
  change(settings);
  return settings;
}

// Expects every other field at its default, so a rejected port or transfer count must not leak
// into the settings. The lambda may capture by reference and move from the parameter because it
// runs once, before this function returns.
WebSettings withProblems(std::vector<SettingProblem> problems) {
  return defaultsWith([&](WebSettings& s) { s.problems = std::move(problems); });
}

// The reasons tell what is accepted and never quote the rejected value. CheckNamesWhatCannotWork
// expects them again, word for word, inside a full sentence.
const SettingProblem kBadEnvironment{kWebEnvironmentVariable, "must be production or development"};
const SettingProblem kBadURL{kWebURLVariable,
                             "must be an https:// address, or plain http:// to this machine "
                             "(localhost, 127.0.0.1, [::1])"};
const SettingProblem kBadPort{kWebSignInPortVariable, "must be a port number from 1 to 65535"};
const SettingProblem kBadTransfers{kWebTransfersVariable, "must be a whole number from 1 to 32"};

WebSettings withTransfers(size_t transfers) {
  return defaultsWith([=](WebSettings& s) { s.transfers = transfers; });
}

// Numeric rows sit on both sides of each limit: ports 1 and 65535 pass while 0 and 65536 fail,
// transfers 1 and 32 pass while 0 and 33 fail. The rows past 32 bits catch narrowing: 4294967297
// is 2^32 + 1 and would wrap to port 1, and 4294967304 is 2^32 + 8 and would wrap to 8 transfers,
// both acceptable values.
std::vector<SettingsRow> rows() {
  return {
      {"nothing set", {}, defaults()},
      {"empty values count as unset",
       {{kWebURLVariable, ""},
        {kWebEnvironmentVariable, ""},
        {kWebAPITokenVariable, ""},
        {kWebSignInPortVariable, ""},
        {kWebAuthTokenVariable, ""}},
       defaults()},
      {"every setting given",
       {{kWebURLVariable, "http://127.0.0.1:9000"},
        {kWebEnvironmentVariable, "development"},
        {kWebAPITokenVariable, "api-token"},
        {kWebSignInPortVariable, "65535"},
        {kWebAuthTokenVariable, "auth+token/="}},
       defaultsWith([](WebSettings& s) {
         s.serviceURL = "http://127.0.0.1:9000";
         s.environment = WebEnvironment::kDevelopment;
         s.apiToken = "api-token";
         s.signInPort = 65535;
         // The plus, slash and equals sign must come through verbatim, with no URL encoding or
         // decoding at this stage.
         s.startingAuthToken = "auth+token/=";
       })},
      {"production named", {{kWebEnvironmentVariable, "production"}}, defaults()},
      {"https elsewhere",
       {{kWebURLVariable, "https://example.org:8443/base"}},
       defaultsWith([](WebSettings& s) { s.serviceURL = "https://example.org:8443/base"; })},
      // The tokens ride in the query: in clear only to this machine.
      {"plain http to another machine",
       {{kWebURLVariable, "http://192.168.1.2:8472"}},
       defaultsWith([](WebSettings& s) {
         // Unlike a bad port, a rejected address stays in serviceURL and the problem is reported
         // beside it.
         s.serviceURL = "http://192.168.1.2:8472";
         s.problems = {kBadURL};
       })},
      {"another scheme", {{kWebURLVariable, "ftp://example.org"}}, defaultsWith([](WebSettings& s) {
         s.serviceURL = "ftp://example.org";
         s.problems = {kBadURL};
       })},
      {"lowest port", {{kWebSignInPortVariable, "1"}}, defaultsWith([](WebSettings& s) {
         s.signInPort = 1;
       })},
      {"unknown environment",
       {{kWebEnvironmentVariable, "staging"}},
       withProblems({kBadEnvironment})},
      {"port zero", {{kWebSignInPortVariable, "0"}}, withProblems({kBadPort})},
      {"port too high", {{kWebSignInPortVariable, "65536"}}, withProblems({kBadPort})},
      {"port past 32 bits", {{kWebSignInPortVariable, "4294967297"}}, withProblems({kBadPort})},
      {"negative port", {{kWebSignInPortVariable, "-1"}}, withProblems({kBadPort})},
      {"signed port", {{kWebSignInPortVariable, "+80"}}, withProblems({kBadPort})},
      {"port with a blank", {{kWebSignInPortVariable, " 80"}}, withProblems({kBadPort})},
      {"port with trailing text", {{kWebSignInPortVariable, "80x"}}, withProblems({kBadPort})},
      {"one transfer at a time", {{kWebTransfersVariable, "1"}}, withTransfers(1)},
      {"most transfers at once", {{kWebTransfersVariable, "32"}}, withTransfers(32)},
      {"no transfer at all", {{kWebTransfersVariable, "0"}}, withProblems({kBadTransfers})},
      {"transfers past the most", {{kWebTransfersVariable, "33"}}, withProblems({kBadTransfers})},
      {"transfers past 32 bits",
       {{kWebTransfersVariable, "4294967304"}},
       withProblems({kBadTransfers})},
      {"transfers not a number", {{kWebTransfersVariable, "eight"}}, withProblems({kBadTransfers})},
      {"signed transfers", {{kWebTransfersVariable, "+8"}}, withProblems({kBadTransfers})},
      {"transfers with a blank", {{kWebTransfersVariable, "8 "}}, withProblems({kBadTransfers})},
      {"every problem at once, the rest still read",
       {{kWebEnvironmentVariable, "x"},
        {kWebSignInPortVariable, "x"},
        {kWebAPITokenVariable, "api-token"}},
       defaultsWith([](WebSettings& s) {
         s.apiToken = "api-token";
         // Problems compare in order: the environment comes before the port.
         s.problems = {kBadEnvironment, kBadPort};
       })},
  };
}

// EXPECT rather than ASSERT, so one run reports every field that differs. The schema is left to
// the test that loads one from a file.
void expectSettings(const WebSettings& actual, const WebSettings& expected) {
  EXPECT_EQ(actual.serviceURL, expected.serviceURL);
  EXPECT_EQ(actual.environment, expected.environment);
  EXPECT_EQ(actual.apiToken, expected.apiToken);
  EXPECT_EQ(actual.signInPort, expected.signInPort);
  EXPECT_EQ(actual.transfers, expected.transfers);
  EXPECT_EQ(actual.startingAuthToken, expected.startingAuthToken);
  EXPECT_EQ(actual.problems, expected.problems);
}

TEST(WebSettings, ReadFromTheEnvironment) {
  for (const SettingsRow& row : rows()) {
    // Failures are reported from inside expectSettings(), so the label is what tells the rows
    // apart.
    SCOPED_TRACE(row.label);
    // A new platform for each row keeps one row's variables from reaching the next.
    testing::FakePlatform platform;
    for (const auto& [name, value] : row.environment) platform.setEnv(name, value);
    expectSettings(readWebSettings(platform), row.expected);
  }
}

TEST(WebSettings, TheSchemaFileIsReadOrNamedWithItsFault) {
  ck::testing::TempDir dir;
  std::string good = dir.file("good.json"), bad = dir.file("bad.json");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // settings are read.
  std::ofstream(good) << R"({"recordTypes": {"Note": {"pinned": "INT64"}}})";
  std::ofstream(bad) << R"({"recordTypes": {"Note": {"pinned": "NUMBER"}}})";

  testing::FakePlatform platform;
  platform.setEnv(kWebSchemaVariable, good);
  WebSettings read = readWebSettings(platform);
  EXPECT_TRUE(read.problems.empty());
  const std::string* type = read.schema.fieldType("Note", "pinned");
  // A field that is not found gives a null pointer, which turns into an empty string and fails the
  // comparison instead of crashing.
  EXPECT_EQ(type ? *type : "", "INT64");

  // The same platform now names the other file, so the second read must follow the variable's
  // current value.
  platform.setEnv(kWebSchemaVariable, bad);
  read = readWebSettings(platform);
  // Stops here on any other count, since the lines below index the first problem.
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].variable, kWebSchemaVariable);
  // Searches for a part of the reason, so text around it may vary, but the file's path, the field,
  // the record type and the unknown type must all appear.
  EXPECT_NE(read.problems[0].reason.find(bad + ": field \"pinned\" of record type \"Note\" has the "
                                               "unknown type \"NUMBER\""),
            std::string::npos)
      << read.problems[0].reason;
}

// Compares with literals instead of defaults(), which would follow a changed initial value
// unnoticed.
TEST(WebSettings, DefaultsAreTheDocumentedOnes) {
  testing::FakePlatform platform;
  WebSettings settings = readWebSettings(platform);
  EXPECT_EQ(settings.serviceURL, "https://api.apple-cloudkit.com");
  EXPECT_STREQ(environmentName(settings.environment), "production");
  EXPECT_EQ(settings.signInPort, 8473);
  EXPECT_EQ(settings.transfers, 8u);
  EXPECT_FALSE(settings.startingAuthToken);
}

// The web backend starts only with usable settings and an API token; any
// problem, named by its variable, comes before a missing token.
TEST(WebSettings, CheckNamesWhatCannotWork) {
  struct Case {
    const char* what;
    WebSettings settings;
    std::optional<std::string> message;
  };
  // Each case sets the API token itself, so the outcome does not depend on the value of
  // CK_WEB_API_TOKEN.
  const Case cases[] = {
      {"usable", defaultsWith([](WebSettings& s) { s.apiToken = "k"; }), std::nullopt},
      {"no API token", defaultsWith([](WebSettings& s) { s.apiToken = ""; }),
       "The web backend has no API token: set CORVANTIS_ICLOUD_WEB_API_TOKEN."},
      {"every problem named", defaultsWith([](WebSettings& s) {
         s.apiToken = "";
         // The message joins variable and reason with a space and the problems with a semicolon,
         // in list order. The token is empty too, yet goes unmentioned.
         s.problems = {kBadEnvironment, kBadPort};
       }),
       "The cloud settings cannot be used: CORVANTIS_ICLOUD_WEB_ENVIRONMENT must be production or "
       "development; CORVANTIS_ICLOUD_WEB_SIGNIN_PORT must be a port number from 1 to 65535."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Error> error = webSettingsError(c.settings);
    // Once both sides agree on presence, an error below implies a message to dereference.
    ASSERT_EQ(error.has_value(), c.message.has_value());
    if (!error) continue;
    EXPECT_TRUE(error->isCloud(kBadContainer));
    EXPECT_EQ(error->localizedDescription, *c.message);
  }
}

TEST(WebSettings, TheBackendGetsTheSettingsAndBothDirectories) {
  testing::FakePlatform platform;
  platform.setEnv(kWebAPITokenVariable, "api");
  platform.setEnv(kWebURLVariable, "http://127.0.0.1:9");
  platform.setEnv(kWebAuthTokenVariable, "start");
  EXPECT_EQ(checkWebSettings(platform), std::nullopt);
  // The two directories differ, so swapping them would show.
  WebCloudOptions options = webCloudOptions(platform, {"/state", "/tmp/x"});
  EXPECT_EQ(options.stateDirectory, "/state");
  EXPECT_EQ(options.temporaryDirectory, "/tmp/x");
  EXPECT_EQ(options.settings.apiToken, "api");
  EXPECT_EQ(options.settings.serviceURL, "http://127.0.0.1:9");
  EXPECT_EQ(options.settings.startingAuthToken, "start");
  // The options are expected to leave the HTTP client unset.
  EXPECT_EQ(options.client, nullptr);
}

}  // namespace
}  // namespace ck::cloud::web
