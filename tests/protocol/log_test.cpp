// The log on the built helper's standard error, as a host collecting it for
// a support case sees it: what each level shows and hides, the warnings for
// what used to be silent, and that no token and no note text ever reach it,
// even at debug, on either backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/environment_names.h"
#include "base/json_write.h"
#include "cloud/web/auth_token_file.h"
#include "cloud/web/percent_encoding.h"
#include "support/backend_env.h"
#include "support/case_name.h"
#include "support/file_contents.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::optional<std::string>>;

// Text that appears in no log line unless note text leaked into it.
constexpr const char* kNoteMark = "7Q3";

// The request numbers and the order are relied on by the lines expected in levelCases(). The push
// of request 2 puts kNoteMark in the title, the text and the attachment; request 3 drops the
// token, so the pull fetches that note again; requests 4 and 5 delete it and reset the zone.
const std::vector<Map>& syncRequests() {
  static const std::vector<Map> requests = {
      obj(R"({"cmd":"hello","req":1})"),
      obj(R"({"cmd":"push","req":2,"notes":[{"name":"note-a","fields":{"title":"Title 7Q3",)"
          R"("text":"Body 7Q3","pinned":1},"contentAsset":"Attachment 7Q3 text"}]})"),
      obj(R"({"cmd":"pull","req":3,"dropToken":true})"),
      obj(R"({"cmd":"push","req":4,"delete":["note-a"]})"),
      obj(R"({"cmd":"reset","req":5,"confirm":true})"),
  };
  return requests;
}

// What one run of the helper left behind: `log` is its whole standard error and `lines` is the
// same text split at newlines. `replies` holds events as well as conclusions, in the order they
// came.
struct LoggedRun {
  std::vector<Map> replies;
  std::vector<std::string> lines;
  std::string log;
};

// Sends each request once the one before has its concluding reply, so that
// the log's lines come in a known order; then ends the helper.
LoggedRun runLogged(const Env& env, const std::vector<Map>& requests) {
  TempDir dir;
  const std::string errorFile = dir.file("stderr");
  LoggedRun run;
  {
    // The helper lives in its own block and is finished there, so the file is read only after the
    // process has ended and written its last lines, such as input-ended.
    HelperProcess helper({}, env, OutputPipe{.errorFile = errorFile});
    for (const Map& request : requests) {
      helper.write(*writeJson(request) + "\n");
      for (;;) {
        Map reply = nextReply(helper, 60s);
        run.replies.push_back(reply);
        // A message without `ok` is an event, such as a pulled record, and more will follow.
        // `missing` marks that no reply came; without that test a silent helper would keep this
        // loop going for good.
        if (reply.find("ok") || reply.find("missing")) break;
      }
    }
    EXPECT_EQ(helper.finish(nullptr, 30s), 0);
  }
  run.log = contentsOf(errorFile);
  std::istringstream lines(run.log);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The level word of a line, after checking the line's shape.
std::string levelOf(const std::string& line) {
  // Requires a UTC timestamp with milliseconds, a level, an event word and, if anything follows, a
  // name=value pair. Only the first pair is checked, since the rest of the line is taken as it
  // comes.
  static const std::regex shape(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (error|warn|info|debug) [a-z-]+( \w+=\S.*)?$)");
  std::smatch match;
  if (!std::regex_match(line, match, shape)) {
    // The ASSERT macros cannot be used in a function that returns a value. The empty result is no
    // level, so the caller's own check fails as well and prints the line.
    ADD_FAILURE() << "not a log line: " << line;
    return "";
  }
  return match[1];
}

// One setting of the environment and what the log must then look like. `levels` is an upper bound,
// as a listed level need not appear, while each entry of `shown` must be found.
struct LevelCase {
  const char* name;
  // Laid over the environment of a local BackendEnv, so a row names only the variables it changes.
  Env env;
  // Every line is at one of these levels.
  std::vector<std::string> levels;
  // Each of these is part of some line.
  std::vector<std::string> shown;
};

std::vector<LevelCase> levelCases() {
  const std::vector<std::string> upToWarn = {"error", "warn"};
  const std::vector<std::string> upToInfo = {"error", "warn", "info"};
  // Parts stop at ms= because the duration varies, and what follows it is listed as a part of its
  // own. Each part is searched for in the whole log, so "ok=true" shows that some command ended
  // well, not which one.
  const std::vector<std::string> infoLines = {"info helper-started version=",
                                              "info start req=1 cmd=hello",
                                              "info cloud req=1 cmd=hello call=accountStatus ms=",
                                              "info cloud req=1 cmd=hello call=saveZone ms=",
                                              "info end req=1 cmd=hello ms=",
                                              "info cloud req=2 cmd=push call=modifyRecords ms=",
                                              "outcome=ok saves=1 deletes=0 failed=0",
                                              "info cloud req=3 cmd=pull call=fetchZoneChanges ms=",
                                              "outcome=ok records=1 moreComing=false",
                                              "info end req=3 cmd=pull ms=",
                                              "ok=true",
                                              "info cloud req=5 cmd=reset call=deleteZone ms=",
                                              "info cloud req=5 cmd=reset call=saveZone ms=",
                                              "info end req=5 cmd=reset ms=",
                                              "info input-ended"};
  // Debug adds to info and replaces nothing, so its row expects all of the info lines and the
  // record lines too.
  std::vector<std::string> debugLines = infoLines;
  debugLines.insert(debugLines.end(), {"debug record req=2 cmd=push name=note-a outcome=saved",
                                       "debug record req=3 cmd=pull name=note-a type=Note",
                                       "debug record req=4 cmd=push name=note-a outcome=deleted"});
  // Stops in the middle of the quoted reason, so the test depends on the start of the message and
  // not on its full wording.
  const std::string ignoredProtocolOnly =
      std::string("warn setting-ignored variable=") + kProtocolOnlyVariable + " reason=\"must be 1";
  const std::string ignoredLog =
      std::string("warn setting-ignored variable=") + kLogVariable + " reason=\"must be error,";
  return {
      {"error hides warnings",
       {{kLogVariable, "error"}, {kProtocolOnlyVariable, "yes"}},
       {"error"},
       {}},
      {"error shows a cloud that cannot be used",
       {{kLogVariable, "error"}, {kBackendVariable, "nowhere"}},
       {"error"},
       {std::string("error cloud-unusable reason=\"The cloud settings cannot be used: ") +
        kBackendVariable}},
      {"warn shows an ignored setting",
       {{kLogVariable, "warn"}, {kProtocolOnlyVariable, "yes"}},
       upToWarn,
       {ignoredProtocolOnly}},
      {"warn is the default", {{kProtocolOnlyVariable, "true"}}, upToWarn, {ignoredProtocolOnly}},
      {"warn shows a failed command",
       {{kBackendVariable, "nowhere"}},
       upToWarn,
       {"warn cloud req=1 cmd=hello call=accountStatus", "outcome=bad-container",
        "warn end req=1 cmd=hello", "ok=false error=bad-container"}},
      {"an unknown level is an ignored setting and warn",
       {{kLogVariable, "loud"}},
       upToWarn,
       {ignoredLog}},
      {"an empty level is the default", {{kLogVariable, ""}}, upToWarn, {}},
      {"info shows each command and cloud call", {{kLogVariable, "info"}}, upToInfo, infoLines},
      {"debug shows each record",
       {{kLogVariable, "debug"}},
       {"error", "warn", "info", "debug"},
       debugLines},
  };
}

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class HelperLogLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(HelperLogLevel, ShowsWhatItShouldAndHidesTheRest) {
  const LevelCase& c = GetParam();
  BackendEnv cloud(Backend::kLocal);
  Env env = cloud.env();
  // Assignment and not insert, because a row may set a variable that the backend's environment
  // already holds, and the row's value has to win.
  for (const auto& [name, value] : c.env) env[name] = value;
  LoggedRun run = runLogged(env, syncRequests());
  for (const std::string& line : run.lines) {
    std::string level = levelOf(line);
    // This is the half that proves hiding: a single line above the row's verbosity, such as an
    // info line at warn, fails here even when everything in `shown` was found.
    EXPECT_NE(std::find(c.levels.begin(), c.levels.end(), level), c.levels.end()) << line;
  }
  for (const std::string& part : c.shown)
    EXPECT_TRUE(has(run.log, part)) << part << "\n" << run.log;
}

INSTANTIATE_TEST_SUITE_P(, HelperLogLevel, ::testing::ValuesIn(levelCases()), CaseName());

class HelperLogOnBackend : public ::testing::TestWithParam<Backend> {};

// The container and environment given here must be those the helper runs with, as the file name is
// made from them.
std::string authTokenFile(const std::string& stateDir) {
  return stateDir + "/" + cloud::web::authTokenFileName("iCloud.app.corvantis.notes", "production");
}

TEST_P(HelperLogOnBackend, NeverHoldsATokenOrNoteTextEvenAtDebug) {
  BackendEnv cloud(GetParam());
  Env env = cloud.env();
  env[kLogVariable] = "debug";
  LoggedRun run = runLogged(env, syncRequests());
  ASSERT_EQ(run.replies.size(), 6u);  // the pull's one record event and five conclusions
  // The record event carries no `ok` and is passed over; each of the five conclusions must report
  // success, since a failed command might never have reached the code that handles note text.
  for (const Map& reply : run.replies)
    if (const Value* ok = reply.find("ok")) {
      EXPECT_EQ(*ok, Value(true)) << text(reply);
    }
  // The run went through the paths that handle note text and tokens.
  EXPECT_TRUE(has(run.log, "debug record req=3 cmd=pull name=note-a")) << run.log;
  // The bare question mark catches a logged URL that still has its query, whatever the parameters
  // are called. It also means that no other line of this run may contain one.
  std::vector<std::string> secrets = {kNoteMark, "ckAPIToken", "ckWebAuthToken", "?"};
  if (GetParam() == Backend::kWeb) {
    // These lines show that requests and both directions of asset transfer were logged. Without
    // them the search for secrets could pass merely because nothing had been written about the
    // traffic.
    EXPECT_TRUE(has(run.log, "debug http method=POST path=/database/1/")) << run.log;
    EXPECT_TRUE(has(run.log, "transfer=upload")) << run.log;
    EXPECT_TRUE(has(run.log, "transfer=download")) << run.log;
    secrets.push_back(BackendEnv::kAPIToken);
    secrets.push_back(BackendEnv::kStartingAuthToken);
    // The tokens the server handed out since: the latest is in the file.
    std::string kept = contentsOf(authTokenFile(cloud.stateDir()));
    // An empty string is found in every text, so an absent or empty token file would make the loop
    // below report a leak. Stopping here names the real cause.
    ASSERT_FALSE(kept.empty());
    secrets.push_back(kept);
    // As a query carries it.
    secrets.push_back(cloud::web::percentEncoded(kept));
  }
  for (const std::string& secret : secrets)
    EXPECT_FALSE(has(run.log, secret)) << secret << "\n" << run.log;
}

TEST_P(HelperLogOnBackend, WarnsOfAStateDirectoryItCannotUse) {
  BackendEnv cloud(GetParam());
  TempDir root;
  // A regular file stands where a parent directory is needed, so creating the state directory
  // fails with "Not a directory" for any user, root included, which taking away permissions would
  // not ensure.
  std::ofstream(root.file("blocker")) << "a file where the directory should go";
  const std::string stateDir = root.file("blocker") + "/state";
  Env env = cloud.env();
  env[kStateDirVariable] = stateDir;
  LoggedRun run =
      runLogged(env, {obj(R"({"cmd":"hello","req":1})"), obj(R"({"cmd":"pull","req":2})")});
  ASSERT_EQ(run.replies.size(), 2u);
  // Still served: the state is best effort.
  EXPECT_EQ(*run.replies[1].find("ok"), Value(true)) << text(run.replies[1]);
  // The second entry ends at change-token- because the rest of the file name is not fixed by this
  // test.
  std::vector<std::string> warnings = {
      "warn state-directory-unusable path=" + stateDir + " reason=\"Not a directory\"",
      "warn change-token-unkept req=2 cmd=pull path=" + stateDir + "/change-token-"};
  if (GetParam() == Backend::kWeb)
    warnings.push_back(
        "warn auth-token-unkept container=iCloud.app.corvantis.notes environment=production");
  for (const std::string& warning : warnings)
    EXPECT_TRUE(has(run.log, warning)) << warning << "\n" << run.log;
  // No level is set here, so the lines come at the default one. Requiring warn for each also shows
  // that losing the state directory is not logged as an error.
  for (const std::string& line : run.lines) EXPECT_EQ(levelOf(line), "warn") << line;
}

// With standard error closed, the next file the helper opened would take its
// number and the log would write into it: a token file, a connection.
TEST_P(HelperLogOnBackend, WritesIntoNoFileOfItsOwnWhenStandardErrorIsClosed) {
  BackendEnv cloud(GetParam());
  Env env = cloud.env();
  env[kLogVariable] = "debug";
  {
    HelperProcess helper({}, env, OutputPipe{.errorClosed = true});
    for (const Map& request : syncRequests()) {
      // Stops before the delete, and so before the reset after it, because the second run below
      // needs note-a still in the cloud and the stored token still valid. Request 2 is a push as
      // well but has no `delete`, so it is sent.
      if (*request.find("cmd") == Value("push") && request.find("delete")) break;
      helper.write(*writeJson(request) + "\n");
      for (Map reply = nextReply(helper, 60s); !reply.find("ok"); reply = nextReply(helper, 60s))
        if (reply.find("missing")) FAIL() << "no reply";
    }
    EXPECT_EQ(helper.finish(nullptr, 30s), 0);
  }
  // The state, store and temporary files, and the server's store.
  const std::filesystem::path root = std::filesystem::path(cloud.stateDir()).parent_path();
  // Walks everything beside the state directory too, since a log line could land in whichever file
  // was opened first. The fragments looked for are typical of debug lines and do not occur in the
  // requests, where cmd is a quoted JSON key.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = contentsOf(entry.path());
    EXPECT_FALSE(has(bytes, " cmd=") || has(bytes, "Z debug ")) << entry.path();
  }
  // Takes back the debug setting, so the run below logs at the default level and the empty log
  // expected at its end means that no warning or error was raised.
  env[kLogVariable] = std::nullopt;
  LoggedRun after = runLogged(
      env, {obj(R"({"cmd":"pull","req":1})"), obj(R"({"cmd":"pull","req":2,"dropToken":true})")});
  ASSERT_EQ(after.replies.size(), 3u);
  // The first pull sends no dropToken. Being incremental with a count of 0 shows that the token
  // saved while standard error was closed could still be read and used.
  EXPECT_EQ(after.replies[0], obj(R"({"req":1,"ok":true,"count":0,"hasMore":false,)"
                                  R"("incremental":true})"));
  // The second pull drops the token and fetches from the start, so the note comes back as an event
  // ahead of the conclusion: one reply for the first pull and two for this one make three.
  EXPECT_EQ(*after.replies[1].find("name"), Value("note-a")) << text(after.replies[1]);
  EXPECT_EQ(*after.replies[2].find("ok"), Value(true)) << text(after.replies[2]);
  EXPECT_EQ(after.log, "");
}

INSTANTIATE_TEST_SUITE_P(, HelperLogOnBackend, kBothBackends, BackendRowName());

// Uses the web backend with a fault plan that makes the modify call fail, then looks for the
// identifier in the warning about that call.
TEST(HelperLog, AFailedCallNamesTheErrorUUIDTheServiceGave) {
  BackendEnv cloud(Backend::kWeb);
  cloud.writeFaultPlan(R"({"rules":[{"op":"modify","code":7,"retryAfter":30}]})");
  LoggedRun run = runLogged(cloud.env(), {obj(R"({"cmd":"push","req":1,"delete":["gone"]})")});
  ASSERT_EQ(run.replies.size(), 1u);
  EXPECT_EQ(*run.replies[0].find("ok"), Value(false)) << text(run.replies[0]);
  // At the default level: what a support case collects without asking.
  static const std::regex failedCall(
      R"(warn cloud req=1 cmd=push call=modifyRecords ms=\d+ outcome=[a-z-]+ uuid=[0-9A-F-]{36} )");
  // Searches within the log because a timestamp precedes the level. The 36 characters are the
  // length of a UUID with its hyphens, and the space after them requires another field to follow
  // on the same line.
  EXPECT_TRUE(std::regex_search(run.log, failedCall)) << run.log;
}

}  // namespace
}  // namespace ck::testing
