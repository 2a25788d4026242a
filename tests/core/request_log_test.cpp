// A request's log lines: how each names its request, and at which level its
// end and its cloud calls come, by their outcome.
#include "core/request_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/captured_log.h"
#include "support/json_line.h"

namespace ck {
namespace {

using testing::obj;

// The line without its time.
std::string onlyLine(const CapturedLog& sink) {
  std::vector<std::string> lines = sink.lines();
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? "" : lines[0].substr(lines[0].find(' ') + 1);
}

struct NamingCase {
  const char* name;
  OptValue req;
  std::string command;
  std::string shown;  // the start line, after the time
};

TEST(RequestLog, NamesItsRequestOnEachLine) {
  const std::string longText(100, 'r');
  const NamingCase cases[] = {
      {"number", Value(7), "pull", "info start req=7 cmd=pull"},
      {"text as it is", Value("sync-1"), "push", "info start req=sync-1 cmd=push"},
      {"none", std::nullopt, "hello", "info start cmd=hello"},
      {"no command text", Value(1), "", "info start req=1"},
      {"an object as its JSON", Value(obj(R"({"a":[1,true]})")), "pull",
       R"(info start req="{\"a\":[1,true]}" cmd=pull)"},
      {"a long req and cmd are cut", Value(longText), longText,
       "info start req=" + std::string(64, 'r') + "... cmd=" + std::string(64, 'r') + "..."},
  };
  for (const NamingCase& c : cases) {
    CapturedLog sink;
    Log log(LogLevel::kDebug, sink);
    RequestLog(log, c.req, c.command).started();
    EXPECT_EQ(onlyLine(sink), c.shown) << c.name;
  }
}

struct EndCase {
  const char* name;
  Map reply;
  LogLevel shownFrom;
  std::string starts;  // the line after the time, up to `ms`
  std::string ends;
};

TEST(RequestLog, EndsAtWarnWithAnErrorAndAtInfoOtherwise) {
  const EndCase cases[] = {
      {"ok", obj(R"({"req":1,"ok":true})"), LogLevel::kInfo,
       "info end req=1 cmd=c ms=", " ok=true"},
      {"not ok without error", obj(R"({"req":1,"ok":false,"account":"noAccount"})"),
       LogLevel::kInfo, "info end req=1 cmd=c ms=", " ok=false"},
      {"error", obj(R"({"req":1,"ok":false,"error":"zone-not-found"})"), LogLevel::kWarn,
       "warn end req=1 cmd=c ms=", " ok=false error=zone-not-found"},
  };
  for (const EndCase& c : cases) {
    for (LogLevel level : {LogLevel::kError, LogLevel::kWarn, LogLevel::kInfo}) {
      CapturedLog sink;
      Log log(level, sink);
      RequestLog(log, Value(1), "c").ended(c.reply);
      if (level < c.shownFrom) {
        EXPECT_TRUE(sink.lines().empty()) << c.name << " at " << logLevelName(level);
        continue;
      }
      std::string line = onlyLine(sink);
      EXPECT_EQ(line.rfind(c.starts, 0), 0u) << c.name << ": " << line;
      EXPECT_TRUE(line.ends_with(c.ends)) << c.name << ": " << line;
    }
  }
}

TEST(RequestLog, ACloudCallThatFailedIsAWarningWithTheServicesUUID) {
  cloud::Error failed = cloud::makeCloudError(cloud::kZoneNotFound, "Zone X gone");
  failed.serviceUUID = "AB12-UUID";
  CapturedLog sink;
  Log log(LogLevel::kWarn, sink);
  RequestLog requestLog(log, Value(3), "pull");
  requestLog.cloudCallEnded(CloudCall{"fetchZoneChanges"}, std::nullopt, {{"records", "2"}});
  requestLog.cloudCallEnded(CloudCall{"fetchZoneChanges"}, failed, {{"records", "0"}});
  std::string line = onlyLine(sink);  // the success is info: not shown at warn
  EXPECT_EQ(line.rfind("warn cloud req=3 cmd=pull call=fetchZoneChanges ms=", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with(" outcome=zone-not-found uuid=AB12-UUID records=0")) << line;
  // The service's reason text is its own: it stays out of the log.
  EXPECT_EQ(line.find("Zone X"), std::string::npos) << line;
}

}  // namespace
}  // namespace ck
