// The built local-cloud-server as a script starts it: address first, then
// serving, then a clean end on SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "server/upload_directory.h"
#include "support/case_name.h"
#include "support/helper_process.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace ck::server::testing {
namespace {

using namespace std::chrono_literals;
using ck::testing::Executable;
using ck::testing::HelperProcess;
using ck::testing::RawConnection;
using ck::testing::requestHead;

// Each signal gets a new process and a new store, so nothing carries over from the first round to
// the second.
TEST(ServerProcess, PrintsItsAddressFirstServesAndEndsCleanlyOnEitherSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ck::testing::TempDir dir;
    HelperProcess server(
        {"--port", "0", "--store", dir.file("store"), "--api-token", "k", "--user-token", "u"},
        {{"CORVANTIS_ICLOUD_LOCAL_FAULTS", std::nullopt}}, {}, Executable::kLocalCloudServer);
    // Port 0 leaves the choice of port to the system, so this line is the only way to learn it.
    // Reading it also serves as the wait for the server to come up.
    std::optional<std::string> address = server.readLine(10s);
    ASSERT_TRUE(address);
    std::smatch port;
    // regex_match must cover the whole line, so any text before or after the address fails the
    // test.
    ASSERT_TRUE(std::regex_match(*address, port, std::regex(R"(http://127\.0\.0\.1:(\d+))")))
        << *address;
    // Both secrets were given: the code is the only one made up and printed.
    std::optional<std::string> code = server.readLine(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->rfind("sign-in code: ", 0), 0u) << *code;

    httplib::Client client(*address);
    auto answer = client.Get(
        "/database/1/iCloud.x/development/public/users/caller?ckAPIToken=k&ckWebAuthToken=u");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;

    ::kill(server.pid(), signal);
    // A process that a signal kills is reported as 128 plus the signal number, 143 for SIGTERM, so
    // 0 means the server caught the signal and ended by itself.
    EXPECT_EQ(server.waitForEnd(10s), 0);
  }
}

// Each line holds one fault, and each must end the process with status 2 and no output, so a
// script never mistakes a message for the address. Two rows sit right at a limit: 65536 is one
// past the highest port, and the second sign-in code has 15 characters where 16 are needed.
TEST(ServerProcess, RefusesAnUnusableCommandLine) {
  const std::vector<std::string> lines[] = {
      {"--port", "65536"},
      {"--port", "x"},
      {"--bogus"},
      {"--api-token", ""},
      {"--store"},
      {"--sign-in-callback", "file:///etc"},
      {"--token-lifetime", "0"},
      {"--sign-in-code", "4821"},
      {"--sign-in-code", "fifteen-chars!!"},
  };
  for (const auto& args : lines) {
    // The trace shows just the option, so the rows that share --port or --sign-in-code look alike
    // in a failure.
    SCOPED_TRACE(args[0]);
    HelperProcess server(args, {}, {}, Executable::kLocalCloudServer);
    std::string out;
    EXPECT_EQ(server.finish(&out, 10s), 2);
    EXPECT_TRUE(out.empty()) << out;
  }
}

// The files of the store's uploads folder that are uploads, owner files aside.
size_t uploadFilesIn(const std::string& directory) {
  size_t uploads = 0;
  // Looks at direct entries only and throws when the folder is missing, so a count of 0 means the
  // folder is there and holds no uploads.
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (uploadOwnerOf(entry.path().filename().string())) ++uploads;
  return uploads;
}

// A server killed while it holds an upload leaves the file; the next server
// on the store removes it as it starts.
TEST(ServerProcess, UploadsLeftByAKilledServerGoWhenTheNextOneStarts) {
  ck::testing::TempDir dir;
  // Both servers get the same arguments and so the same store. Port 0 lets each have a port of its
  // own, which is why `start` returns the address too.
  const std::vector<std::string> args{"--port",      "0", "--store",      dir.file("store"),
                                      "--api-token", "k", "--user-token", "u"};
  auto start = [&] {
    auto server =
        std::make_unique<HelperProcess>(args,
                                        std::map<std::string, std::optional<std::string>>{
                                            {"CORVANTIS_ICLOUD_LOCAL_FAULTS", std::nullopt}},
                                        ck::testing::OutputPipe{}, Executable::kLocalCloudServer);
    // ASSERT macros cannot be used in a lambda that returns a value, so a server that prints
    // nothing yields an empty address for the caller to check.
    std::string address = server->readLine(10s).value_or("");
    return std::make_pair(std::move(server), address);
  };
  auto [killed, address] = start();
  httplib::Client client(address);
  auto tokens = client.Post(
      "/database/1/iCloud.x/development/private/assets/upload?ckAPIToken=k&ckWebAuthToken=u",
      R"({"zoneID":{"zoneName":"Z"},"tokens":[{"recordName":"n","fieldName":"f"}]})",
      "application/json");
  ASSERT_TRUE(tokens);
  ASSERT_EQ(tokens->status, 200) << tokens->body;
  std::smatch url;
  // Captures just the path, since `client` already holds the host. The raw string needs its `re`
  // delimiter because the pattern itself contains a parenthesis followed by a quote.
  ASSERT_TRUE(std::regex_search(tokens->body, url,
                                std::regex(R"re("url":"http://[^/]+(/upload/[^"]+)")re")))
      << tokens->body;
  auto uploaded = client.Post(url[1].str(), "attachment bytes", "application/octet-stream");
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200) << uploaded->body;
  const std::string uploads = dir.file("store") + "/uploads";
  EXPECT_EQ(uploadFilesIn(uploads), 1u);

  ::kill(killed->pid(), SIGKILL);
  // SIGKILL cannot be caught, so the server has no chance to tidy up: 128 + 9 = 137.
  EXPECT_EQ(killed->waitForEnd(10s), 128 + SIGKILL);
  // Still 1 after the kill, which proves that the later drop to 0 is the work of the next server.
  EXPECT_EQ(uploadFilesIn(uploads), 1u);
  auto [next, nextAddress] = start();
  // The address must have arrived before the files are counted: by then the removal at start has
  // to be done.
  ASSERT_FALSE(nextAddress.empty());
  EXPECT_EQ(uploadFilesIn(uploads), 0u);
  ::kill(next->pid(), SIGTERM);
  EXPECT_EQ(next->waitForEnd(10s), 0);
}

struct CallbackFormCase {
  std::string name;
  std::vector<std::string> extraArgs;
  bool encoded;
};

class CallbackForm : public ::testing::TestWithParam<CallbackFormCase> {};

// The sign-in redirect as the built server writes it on the wire: the token
// unencoded unless --encode-callback-token asks otherwise.
TEST_P(CallbackForm, IsWhatTheCommandLineAsks) {
  // Long enough for the 16-character minimum, and made of letters and hyphens only, so it can go
  // into the form body below without encoding.
  const std::string code = "sixteen-or-more-characters";
  ck::testing::TempDir dir;
  // No --user-token here: the token under test is the one that signing in hands out.
  std::vector<std::string> args{"--port",
                                "0",
                                "--store",
                                dir.file("store"),
                                "--api-token",
                                "k",
                                "--sign-in-code",
                                code,
                                "--sign-in-callback",
                                "http://127.0.0.1:9/cb"};
  args.insert(args.end(), GetParam().extraArgs.begin(), GetParam().extraArgs.end());
  HelperProcess server(args, {{"CORVANTIS_ICLOUD_LOCAL_FAULTS", std::nullopt}}, {},
                       Executable::kLocalCloudServer);
  std::optional<std::string> address = server.readLine(10s);
  ASSERT_TRUE(address);
  std::smatch port;
  ASSERT_TRUE(std::regex_match(*address, port, std::regex(R"(http://127\.0\.0\.1:(\d+))")));

  // A raw connection shows the Location header byte for byte, with no client library in between
  // that might follow the redirect or decode the token.
  RawConnection connection(std::stoi(port[1].str()));
  const std::string form = "code=" + code;
  // Content-Length has to match the form exactly, here 5 + 26 = 31 bytes. A larger number would
  // leave the server waiting for more.
  ASSERT_TRUE(connection.send(requestHead("POST /signin HTTP/1.1",
                                          "Content-Type: application/x-www-form-urlencoded\r\n"
                                          "Content-Length: " +
                                              std::to_string(form.size()) + "\r\n") +
                              form));
  auto answer = connection.readAnswer(10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 303) << answer->head;
  std::smatch token;
  // The capture runs to the end of the header line, so anything that follows the token in the URL
  // would be caught with it and checked below.
  ASSERT_TRUE(std::regex_search(
      answer->head, token,
      std::regex(R"(\r\nLocation: http://127\.0\.0\.1:9/cb\?ckWebAuthToken=([^\r]+)\r\n)")))
      << answer->head;
  // Every token ends in "=", which is where the two forms part.
  if (GetParam().encoded) {
    // None of the three characters that encoding replaces may be left, and %3D shows that the
    // closing "=" was encoded rather than dropped.
    EXPECT_EQ(token[1].str().find_first_of("+/="), std::string::npos) << token[1];
    EXPECT_NE(token[1].str().find("%3D"), std::string::npos) << token[1];
  } else {
    // No percent sign at all, and the "=" still at the end: the token was neither encoded nor cut
    // short.
    EXPECT_EQ(token[1].str().find('%'), std::string::npos) << token[1];
    EXPECT_EQ(token[1].str().back(), '=') << token[1];
  }
  ::kill(server.pid(), SIGTERM);
  EXPECT_EQ(server.waitForEnd(10s), 0);
}

// The empty first argument leaves the suite without a prefix in the test names.
INSTANTIATE_TEST_SUITE_P(, CallbackForm,
                         ::testing::ValuesIn(std::vector<CallbackFormCase>{
                             {"unencoded by default", {}, false},
                             {"encoded when asked", {"--encode-callback-token"}, true},
                         }),
                         ck::testing::CaseName());

}  // namespace
}  // namespace ck::server::testing
