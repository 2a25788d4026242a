// The web backend against a local-cloud-server the test owns: the auth token
// kept in the state directory, a token the server no longer takes, a server
// that dies mid-call, and every server error a push can meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/environment_names.h"
#include "base/uuid_text.h"
#include "build_config.h"
#include "cloud/error.h"
#include "cloud/web/auth_token_file.h"
#include "cloud/web/server_errors.h"
#include "core/error_codes.h"
#include "support/backend_env.h"
#include "support/case_name.h"
#include "support/file_contents.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kContainer = "iCloud.app.corvantis.notes";

Value member(const Map& message, const std::string& key) {
  const Value* v = message.find(key);
  return v ? *v : Value();
}

// Runs hello on `helper` and returns its reply.
Map hello(HelperProcess& helper) {
  helper.write("{\"cmd\":\"hello\",\"req\":0}\n");
  return nextReply(helper, 60s);
}

std::string pushOf(int req, const std::vector<std::string>& names) {
  std::string notes;
  for (const auto& name : names)
    notes += (notes.empty() ? "" : ",") + std::string("{\"name\":\"") + name +
             "\",\"fields\":{\"title\":\"" + name + "\"}}";
  return "{\"cmd\":\"push\",\"req\":" + std::to_string(req) + ",\"notes\":[" + notes + "]}\n";
}

std::string authTokenPath(const BackendEnv& cloud) {
  return cloud.stateDir() + "/" + cloud::web::authTokenFileName(kContainer, "production");
}

// Every file of the state directory but the auth token's, with its bytes.
std::map<std::string, std::string> changeTokenFiles(const BackendEnv& cloud) {
  std::map<std::string, std::string> files;
  if (!fs::exists(cloud.stateDir())) return files;
  for (const auto& e : fs::recursive_directory_iterator(cloud.stateDir()))
    if (e.is_regular_file() && e.path() != authTokenPath(cloud))
      files[e.path()] = contentsOf(e.path());
  return files;
}

std::string pushOfMany(int req, const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return pushOf(req, names);
}

// Holds the next request of `op` until the server is killed: the plan is read
// as each request starts, so the one in flight keeps its shorter delay.
void holdLaterRequests(const BackendEnv& cloud, const std::string& op) {
  cloud.writeFaultPlan(R"({"rules":[{"op":")" + op + R"(","delayMs":600000}]})");
}

void slowRequests(const BackendEnv& cloud, const std::string& op) {
  cloud.writeFaultPlan(R"({"rules":[{"op":")" + op + R"(","delayMs":3000}]})");
}

void killServer(BackendEnv& cloud) {
  ASSERT_EQ(::kill(cloud.server()->pid(), SIGKILL), 0);
  EXPECT_EQ(cloud.server()->waitForEnd(10s), 128 + SIGKILL);
}

// A helper on the web backend whose hello has saved the zone.
class WebBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    Map ready = hello(helper);
    ASSERT_EQ(member(ready, "zoneReady"), Value(true)) << text(ready);
  }

  BackendEnv cloud{Backend::kWeb};
  HelperProcess helper{{}, cloud.env()};
};

TEST_F(WebBackend, EveryAnswerRotatesTheTokenInAPrivateFile) {
  const std::string afterHello = contentsOf(authTokenPath(cloud));
  EXPECT_NE(afterHello, "");
  EXPECT_EQ(afterHello.find(BackendEnv::kStartingAuthToken), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(authTokenPath(cloud).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  helper.write(pushOf(1, {"a"}));
  Map pushed = nextReply(helper, 60s);
  EXPECT_EQ(member(pushed, "saved"), Value(1)) << text(pushed);
  const std::string afterPush = contentsOf(authTokenPath(cloud));
  EXPECT_NE(afterPush, "");
  EXPECT_NE(afterPush, afterHello);
  ASSERT_EQ(::stat(authTokenPath(cloud).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(helper.finish(), 0);
}

struct RefusedTokenCase {
  const char* name;
  std::vector<std::string> serverArgs;
  std::optional<std::string> startingToken;  // nothing: the server's own
  std::chrono::milliseconds wait;            // before the hello
};

class RefusedToken : public ::testing::TestWithParam<RefusedTokenCase> {};

TEST_P(RefusedToken, HelloOffersTheServersSignInPage) {
  const RefusedTokenCase& c = GetParam();
  BackendEnv cloud(Backend::kWeb, c.serverArgs);
  auto env = cloud.env();
  if (c.startingToken) env[kWebAuthTokenVariable] = *c.startingToken;
  std::this_thread::sleep_for(c.wait);
  HelperProcess helper({}, env);
  EXPECT_EQ(hello(helper), (Map{{"req", 0},
                                {"ok", false},
                                {"account", "noAccount"},
                                {"zoneReady", false},
                                {"helperVersion", CK_VERSION},
                                {"backend", "web"},
                                {"signInURL", cloud.serverURL() + "/signin"}}));
  EXPECT_EQ(helper.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    , RefusedToken,
    ::testing::Values(RefusedTokenCase{"unknown", {}, "unknown-token-0123456789abcdef", 0ms},
                      RefusedTokenCase{
                          "expired", {"--kept-token-lifetime", "1"}, std::nullopt, 2100ms}),
    CaseName());

// What a host may see when the server dies: it could not be reached (3) or
// the exchange failed (4); for a push, also that a modify's answer was lost (34).
bool isTransportFailure(const Value& error, bool modifyAnswerLostAllowed) {
  return error == Value("network-unavailable") || error == Value("network-failure") ||
         (modifyAnswerLostAllowed && error == Value("ckerror-34"));
}

TEST_F(WebBackend, ServerKilledMidPullLeavesTheStoredTokenAlone) {
  helper.write(pushOf(1, {"first"}));
  ASSERT_EQ(member(nextReply(helper, 60s), "saved"), Value(1));
  helper.write("{\"cmd\":\"pull\",\"req\":2}\n");
  ASSERT_EQ(member(nextReply(helper, 60s), "name"), Value("first"));
  ASSERT_EQ(member(nextReply(helper, 60s), "ok"), Value(true));
  const auto tokensBefore = changeTokenFiles(cloud);
  ASSERT_FALSE(tokensBefore.empty()) << "the first pull stored no token";

  // More than one page of changes: the kill lands after the first page.
  helper.write(pushOfMany(3, "n", 250));
  ASSERT_EQ(member(nextReply(helper, 60s), "saved"), Value(250));
  slowRequests(cloud, "fetchChanges");
  helper.write("{\"cmd\":\"pull\",\"req\":4}\n");
  std::this_thread::sleep_for(1s);
  holdLaterRequests(cloud, "fetchChanges");
  int events = 0;
  Map message = nextReply(helper, 60s);
  for (; message.contains("name") && !message.contains("ok"); message = nextReply(helper, 2s))
    ++events;
  EXPECT_EQ(events, 200);
  EXPECT_TRUE(message.contains("missing")) << "the pull ended early: " << text(message);
  killServer(cloud);

  Map summary = nextReply(helper, 60s);
  EXPECT_EQ(member(summary, "ok"), Value(false)) << text(summary);
  EXPECT_TRUE(isTransportFailure(member(summary, "error"), false)) << text(summary);
  EXPECT_EQ(changeTokenFiles(cloud), tokensBefore);
  EXPECT_EQ(helper.finish(), 0);
}

// Names of the push's `failed` entries, with the reason of each.
std::map<std::string, std::string> failuresOf(const Map& reply) {
  std::map<std::string, std::string> failures;
  const Value* failed = reply.find("failed");
  if (!failed || !failed->isList()) return failures;
  for (const Value& entry : failed->asList()) {
    const Value* name = entry.isMap() ? entry.asMap().find("name") : nullptr;
    const Value* reason = entry.isMap() ? entry.asMap().find("reason") : nullptr;
    if (name && name->isString())
      failures[name->asString()] = reason && reason->isString() ? reason->asString() : "";
  }
  return failures;
}

enum class FirstRequest { kHeld, kAnswered };

// Sends `push` and kills the server while it holds a records/modify request:
// the first, or, when the first is to be answered, the one after it.
Map pushWithServerKilled(BackendEnv& cloud, HelperProcess& helper, const std::string& push,
                         FirstRequest first) {
  const bool answered = first == FirstRequest::kAnswered;
  answered ? slowRequests(cloud, "modify") : holdLaterRequests(cloud, "modify");
  helper.write(push);
  std::this_thread::sleep_for(1s);
  if (answered) {
    holdLaterRequests(cloud, "modify");
    std::this_thread::sleep_for(4s);  // the first answer comes after 3
  }
  killServer(cloud);
  return nextReply(helper, 60s);
}

TEST_F(WebBackend, ServerKilledMidPushFailsEveryRecordWithoutAResult) {
  // Two requests: the first is answered, the second's answer never comes.
  Map pushed =
      pushWithServerKilled(cloud, helper, pushOfMany(1, "n", 250), FirstRequest::kAnswered);
  EXPECT_EQ(member(pushed, "ok"), Value(false)) << text(pushed);
  EXPECT_EQ(member(pushed, "error"), Value("partial-failure")) << text(pushed);
  std::map<std::string, std::string> failures = failuresOf(pushed);
  std::set<std::string> names;
  for (const auto& [name, reason] : failures) {
    names.insert(name);
    EXPECT_TRUE(isTransportFailure(Value(reason), true)) << name << ": " << reason;
  }
  std::set<std::string> unanswered;
  for (int i = 200; i < 250; ++i) unanswered.insert("n" + std::to_string(i));
  EXPECT_EQ(names, unanswered);
  EXPECT_EQ(helper.finish(), 0);
}

TEST_F(WebBackend, ServerKilledDuringAPushOfOneRequestFailsThePush) {
  Map pushed = pushWithServerKilled(cloud, helper, pushOf(1, {"a", "b"}), FirstRequest::kHeld);
  EXPECT_EQ(member(pushed, "ok"), Value(false)) << text(pushed);
  EXPECT_TRUE(isTransportFailure(member(pushed, "error"), true)) << text(pushed);
  EXPECT_EQ(member(pushed, "failed"), Value(List{})) << text(pushed);
  EXPECT_EQ(helper.finish(), 0);
}

// The modify went out and the server died holding it: whether it was applied
// is unknown, so the host must see 34, not "could not be reached", even though
// the transport's resend on a new connection then found nobody listening.
TEST_F(WebBackend, AModifyWhoseServerDiedHoldingItIsAnAnswerLost) {
  Map pushed = pushWithServerKilled(cloud, helper, pushOf(1, {"a", "b"}), FirstRequest::kHeld);
  EXPECT_EQ(member(pushed, "error"), Value("ckerror-34")) << text(pushed);
}

// The names in `directory` for which `counts` holds.
size_t filesIn(const std::string& directory, bool (*counts)(const std::string& name)) {
  size_t n = 0;
  if (fs::exists(directory))
    for (const auto& e : fs::directory_iterator(directory)) n += counts(e.path().filename());
  return n;
}

std::string attachmentPushOf(int req, const std::string& text) {
  std::string notes;
  for (const char* name : {"a", "b", "c"})
    notes += std::string(notes.empty() ? "" : ",") + R"({"name":")" + name +
             R"(","fields":{},"contentAsset":")" + text + name + R"("})";
  return R"({"cmd":"push","req":)" + std::to_string(req) + R"(,"notes":[)" + notes + "]}\n";
}

// An attachment's upload becomes no second copy: once its record is saved,
// the store holds one copy of it and the uploads folder nothing.
TEST_F(WebBackend, AnAttachmentLeavesOneStoredCopyAndNoUpload) {
  const std::string assets = cloud.storeDir() + "/assets";
  const std::string uploads = cloud.storeDir() + "/uploads";
  auto isCopy = [](const std::string& name) { return isUUIDText(name); };
  auto isUpload = [](const std::string& name) { return name.ends_with(".upload"); };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    helper.write(attachmentPushOf(round, "text of round " + std::to_string(round) + " "));
    Map pushed = nextReply(helper, 60s);
    ASSERT_EQ(member(pushed, "saved"), Value(3)) << text(pushed);
    // The second round's copies replace the first's.
    EXPECT_EQ(filesIn(assets, isCopy), 3u);
    EXPECT_EQ(filesIn(uploads, isUpload), 0u);
  }
  EXPECT_EQ(helper.finish(), 0);
}

struct ServerErrorCase {
  std::string name;
  int64_t plannedCode;
  std::optional<int> retryAfter;
  std::string expectedError;
};

// Every row of the server's error table, planned by the code it maps to,
// with a retry hint; and the internal error without one.
std::vector<ServerErrorCase> serverErrorCases() {
  std::vector<ServerErrorCase> cases;
  for (const cloud::web::ServerErrorKind& row : cloud::web::serverErrorTable()) {
    // An internal error that comes with a retry hint is worth a retry.
    int64_t seen =
        row.cloudCode == cloud::kInternalError ? cloud::kServiceUnavailable : row.cloudCode;
    cases.push_back({std::string(row.serverErrorCode), row.cloudCode, 2,
                     errorCode(cloud::makeCloudError(seen, ""))});
  }
  cases.push_back({"INTERNAL_ERROR without a hint", cloud::kInternalError, std::nullopt,
                   errorCode(cloud::makeCloudError(cloud::kInternalError, ""))});
  return cases;
}

TEST_F(WebBackend, EveryServerErrorReachesThePushReply) {
  int req = 0;
  for (const ServerErrorCase& c : serverErrorCases()) {
    SCOPED_TRACE(c.name);
    std::string rule = R"({"op":"modify","code":)" + std::to_string(c.plannedCode);
    if (c.retryAfter) rule += R"(,"retryAfter":)" + std::to_string(*c.retryAfter);
    cloud.writeFaultPlan(R"({"rules":[)" + rule + "}]}");
    helper.write(pushOf(++req, {"a"}));
    Map pushed = nextReply(helper, 60s);
    EXPECT_EQ(member(pushed, "ok"), Value(false)) << text(pushed);
    EXPECT_EQ(member(pushed, "error"), Value(c.expectedError)) << text(pushed);
    EXPECT_EQ(member(pushed, "retryAfterSeconds"), c.retryAfter ? Value(*c.retryAfter) : Value())
        << text(pushed);
  }
  EXPECT_EQ(helper.finish(), 0);
}

}  // namespace
}  // namespace ck::testing
