// The sign-in switches of the built helper against a local-cloud-server
// process: a token from standard input, sign-out, and the browser sign-in
// followed by hand, with no xdg-open on the PATH so that nothing opens.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <regex>

#include "base/file_io.h"
#include "build_config.h"
#include "cloud/web/auth_token_file.h"
#include "cloud/web/percent_encoding.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using namespace std::chrono_literals;
using testing::Executable;
using testing::HelperProcess;

constexpr const char* kContainer = "iCloud.test.signin";
constexpr const char* kApiToken = "api-token-1";
constexpr const char* kSignInCode = "sign-in-code-one";
constexpr const char* kUserToken = "user-token-1";
// users/current names the user: that name is the one printed.
constexpr const char* kUserName = "Ann Example";

// A port nobody listens on now: the helper's callback must be known before
// the server starts, since the server sends the browser there.
uint16_t freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class SignInSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<HelperProcess>(
        std::vector<std::string>{"--port", "0", "--store", dir_.file("store"), "--api-token",
                                 kApiToken, "--sign-in-code", kSignInCode, "--user-token",
                                 kUserToken, "--user-name", kUserName, "--sign-in-callback",
                                 "http://127.0.0.1:" + std::to_string(signInPort_) + "/"},
        std::map<std::string, std::optional<std::string>>{
            {"CORVANTIS_ICLOUD_LOCAL_FAULTS", std::nullopt}},
        testing::OutputPipe{}, Executable::kLocalCloudServer);
    auto address = server_->readLine(10s);
    ASSERT_TRUE(address);
    serverURL_ = *address;
  }

  std::map<std::string, std::optional<std::string>> helperEnv() const {
    return {{"CORVANTIS_ICLOUD_WEB_URL", serverURL_},
            {"CORVANTIS_ICLOUD_WEB_API_TOKEN", kApiToken},
            {"CORVANTIS_ICLOUD_WEB_SIGNIN_PORT", std::to_string(signInPort_)},
            {"CORVANTIS_ICLOUD_WEB_ENVIRONMENT", std::nullopt},
            {"CORVANTIS_ICLOUD_WEB_AUTH_TOKEN", std::nullopt},
            {"CORVANTIS_ICLOUD_BACKEND", std::nullopt},
            {"CORVANTIS_ICLOUD_CONTAINER", std::nullopt},
            {"CORVANTIS_ICLOUD_STATE_DIR", dir_.file("state")},
            // An empty directory: no xdg-open to start.
            {"PATH", dir_.path()}};
  }

  std::unique_ptr<HelperProcess> helper(std::vector<std::string> args) const {
    args.insert(args.begin(), kContainer);
    return std::make_unique<HelperProcess>(std::move(args), helperEnv());
  }

  // Runs the helper with `input` on its standard input to the end.
  int run(std::vector<std::string> args, const std::string& input, std::string* out) const {
    auto process = helper(std::move(args));
    if (!input.empty()) process->write(input);
    return process->finish(out, 20s);
  }

  std::string tokenPath() const {
    return cloud::web::AuthTokenFile(dir_.file("state"), kContainer, "production").path();
  }

  std::optional<std::string> storedToken() const {
    auto text = readSmallRegularFile(systemFileSystem(), tokenPath(), 4096);
    if (!text || text->empty() || text->back() != '\n') return std::nullopt;
    text->pop_back();
    return text;
  }

  // Whether the server takes `token` as the user's.
  bool serverAccepts(const std::string& token) const {
    httplib::Client client(serverURL_);
    httplib::Params query{{"ckAPIToken", kApiToken}, {"ckWebAuthToken", token}};
    auto answer = client.Get(std::string("/database/1/") + kContainer + "/production/public/" +
                             "users/caller?" + httplib::detail::params_to_query_str(query));
    return answer && answer->status == 200;
  }

  void expectSignedInWithAWorkingToken(const std::string& out) const {
    EXPECT_NE(out.find(std::string("as ") + kUserName + "."), std::string::npos) << out;
    auto token = storedToken();
    ASSERT_TRUE(token);
    EXPECT_TRUE(serverAccepts(*token));
    EXPECT_EQ(out.find(*token), std::string::npos) << "a token was printed";
    struct stat info {};
    ASSERT_EQ(::stat(tokenPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  // The browser coming back to the helper with `query` as given. The page
  // waits for the sign-in to be settled, a few seconds.
  httplib::Result callBack(const std::string& query) const {
    httplib::Client callback("http://127.0.0.1:" + std::to_string(signInPort_));
    callback.set_url_encode(false);
    callback.set_read_timeout(std::chrono::seconds(30));
    return callback.Get("/?" + query);
  }

  // A sign-in at the server's page: the token it hands out, escaped.
  std::optional<std::string> tokenFromTheServersPage() const {
    httplib::Client server(serverURL_);
    auto signedIn = server.Post("/signin", "code=" + std::string(kSignInCode),
                                "application/x-www-form-urlencoded");
    if (!signedIn || signedIn->status != 303) return std::nullopt;
    std::string location = signedIn->get_header_value("Location");
    size_t at = location.find("ckWebAuthToken=");
    if (at == std::string::npos) return std::nullopt;
    return cloud::web::percentEncoded(location.substr(at + 15));
  }

  testing::TempDir dir_;
  uint16_t signInPort_ = freeLoopbackPort();
  std::unique_ptr<HelperProcess> server_;
  std::string serverURL_;
};

TEST_F(SignInSwitches, TokenFromStandardInputIsCheckedBeforeItIsKept) {
  std::string out;
  ASSERT_EQ(run({"--sign-in", "--token-stdin"}, std::string(kUserToken) + "\r\n", &out), 0);
  expectSignedInWithAWorkingToken(out);
  EXPECT_EQ(out.find(kUserToken), std::string::npos) << out;

  // A refused token, or none, leaves the kept sign-in as it was.
  std::string kept = storedToken().value_or("");
  for (const char* input : {"not-a-token\n", "\n", ""}) {
    SCOPED_TRACE(input);
    ASSERT_EQ(run({"--sign-in", "--token-stdin"}, input, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(storedToken(), kept);
  }
}

TEST_F(SignInSwitches, SignOutRemovesTheKeptTokenAndSucceedsWhenThereIsNone) {
  std::string out;
  ASSERT_EQ(run({"--sign-in", "--token-stdin"}, std::string(kUserToken) + "\n", &out), 0);
  ASSERT_TRUE(std::filesystem::exists(tokenPath()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(run({"--sign-out"}, "", &out), 0);
    EXPECT_FALSE(std::filesystem::exists(tokenPath()));
    EXPECT_NE(out.find("Signed out"), std::string::npos) << out;
  }
}

TEST_F(SignInSwitches, SwitchesThatCannotBeUsedTogetherOrWithoutAnApiToken) {
  struct Case {
    std::vector<std::string> args;
    bool withApiToken;
  };
  const Case cases[] = {
      {{"--token-stdin"}, true},
      {{"--sign-in", "--sign-out"}, true},
      {{"--sign-in"}, false},
      {{"--sign-in", "--token-stdin"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.withApiToken ? "" : " without API token"));
    // A build that names an API token of its own always has one.
    if (!c.withApiToken && std::string_view(CK_WEB_API_TOKEN) != "") continue;
    auto env = helperEnv();
    if (!c.withApiToken) env["CORVANTIS_ICLOUD_WEB_API_TOKEN"] = std::nullopt;
    std::vector<std::string> args = c.args;
    HelperProcess process(args, env);
    process.write(std::string(kUserToken) + "\n");
    std::string out;
    EXPECT_EQ(process.finish(&out, 20s), 2);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(std::filesystem::exists(tokenPath()));
  }
}

// The way a browser goes: the address printed, the server's page, the code
// posted, and the 303 followed to the helper's loopback port.
TEST_F(SignInSwitches, BrowserSignInFollowedByHand) {
  auto process = helper({"--sign-in"});
  auto lines = process->readLines(3, 20s);
  ASSERT_EQ(lines.size(), 3u);
  const std::string& address = lines[1];
  ASSERT_EQ(address, serverURL_ + "/signin");
  EXPECT_EQ(lines[2].rfind("Open it in a browser.", 0), 0u) << lines[2];

  httplib::Client server(serverURL_);
  auto page = server.Get("/signin");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto signedIn = server.Post("/signin", "code=" + std::string(kSignInCode),
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(signedIn);
  ASSERT_EQ(signedIn->status, 303);
  // A browser follows the Location as the server wrote it: the token as
  // it is, its "+", "/" and "=" unencoded.
  std::string location = signedIn->get_header_value("Location");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(location, parts,
                               std::regex(R"((http://127\.0\.0\.1:\d+)/\?ckWebAuthToken=(.+))")))
      << "a location of the form expected";
  ASSERT_EQ(parts[1].str(), "http://127.0.0.1:" + std::to_string(signInPort_));
  std::string handedOut = parts[2].str();

  auto back = callBack("ckWebAuthToken=" + handedOut);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200);
  EXPECT_NE(back->body.find(kUserName), std::string::npos) << back->body;

  std::string out;
  ASSERT_EQ(process->finish(&out, 20s), 0);
  expectSignedInWithAWorkingToken(out);
  EXPECT_EQ(out.find(handedOut), std::string::npos) << "the callback's token was printed";
}

// Another program that reaches the port first with no token does not end
// the wait, and gets an answer that says why.
TEST_F(SignInSwitches, CallbackWithoutATokenKeepsTheHelperWaiting) {
  auto process = helper({"--sign-in"});
  ASSERT_EQ(process->readLines(3, 20s).size(), 3u);
  auto answer = callBack("other=1");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_FALSE(process->readLine(300ms));
  answer = callBack("ckWebAuthToken=" + std::string(kUserToken));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  std::string out;
  ASSERT_EQ(process->finish(&out, 20s), 0);
  expectSignedInWithAWorkingToken(out);
}

// A process that races the browser with a token of its own is seen: both
// pages ask the user to sign in again, and nothing is kept.
TEST_F(SignInSwitches, TwoDifferentTokensInOneSignInAreBothRefused) {
  auto process = helper({"--sign-in"});
  ASSERT_EQ(process->readLines(3, 20s).size(), 3u);
  auto handedOut = tokenFromTheServersPage();
  ASSERT_TRUE(handedOut);
  auto browser =
      std::async(std::launch::async, [&] { return callBack("ckWebAuthToken=" + *handedOut); });
  auto stranger = callBack("ckSession=" + std::string(kUserToken));
  auto mine = browser.get();
  for (auto* answer : {&mine, &stranger}) {
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->status, 409);
    EXPECT_NE((*answer)->body.find("sign in again"), std::string::npos) << (*answer)->body;
  }
  std::string out;
  EXPECT_EQ(process->finish(&out, 20s), 1);
  EXPECT_EQ(out.find("Signed in"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(tokenPath()));
}

// The page says so, and the sign-in kept from before stays as it was.
TEST_F(SignInSwitches, ATokenTheServiceRefusesIsNeverKept) {
  std::string out;
  ASSERT_EQ(run({"--sign-in", "--token-stdin"}, std::string(kUserToken) + "\n", &out), 0);
  auto kept = storedToken();
  ASSERT_TRUE(kept);
  auto process = helper({"--sign-in"});
  ASSERT_EQ(process->readLines(3, 20s).size(), 3u);
  auto answer = callBack("ckWebAuthToken=garbage%2B");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  EXPECT_NE(answer->body.find("did not accept this sign-in"), std::string::npos) << answer->body;
  EXPECT_EQ(process->finish(&out, 20s), 1);
  EXPECT_EQ(storedToken(), kept);
}

}  // namespace
}  // namespace ck
