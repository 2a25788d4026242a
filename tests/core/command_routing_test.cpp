// How the core routes a request through the table it is handed: to one row,
// to the function of the core's mode, once, with the overrides already
// applied; a name the table lacks reaches no row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/fake_cloud.h"
#include "core/cloudkit_core.h"
#include "support/capture_sink.h"
#include "support/case_name.h"
#include "support/fake_platform.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck::testing {
namespace {

// Two rows whose functions log their calls and answer with what they were
// handed: `req`, the argument "x" and the zone the context reports.
struct ScriptedCommands {
  CommandFunction answerer(const std::string& label) {
    return [this, label](CommandContext& context, CommandRequest request) {
      calls.push_back(label);
      Map r;
      if (request.req) r.set("req", std::move(*request.req));
      r.set("by", label);
      if (const Value* x = request.arguments.find("x")) r.set("x", *x);
      r.set("zone", context.zoneName());
      context.reply(std::move(r));
    };
  }
  CommandTable table() {
    CommandTable rows;
    for (const char* name : {"first", "second"})
      rows.push_back(Command{name, answerer(std::string(name) + ".run"),
                             answerer(std::string(name) + ".protocolOnly")});
    return rows;
  }

  std::vector<std::string> calls;  // main thread only: handle() calls them at once
};

struct RouteCase {
  const char* name;
  CoreMode mode;
  std::string request;
  std::vector<std::string> calls;
  std::string reply;
};

std::vector<RouteCase> routeCases() {
  const std::string second = R"({"cmd":"second","req":{"a":[1]},"x":"arg","zone":"Z"})";
  const std::string unknown = R"({"req":{"a":[1]},"ok":false,"error":"unknown-cmd"})";
  return {
      {"cloud mode runs the named row",
       CoreMode::kCloud,
       second,
       {"second.run"},
       R"({"req":{"a":[1]},"by":"second.run","x":"arg","zone":"Z"})"},
      {"protocol-only mode answers from the named row",
       CoreMode::kProtocolOnly,
       second,
       {"second.protocolOnly"},
       R"({"req":{"a":[1]},"by":"second.protocolOnly","x":"arg","zone":"Z"})"},
      {"a name the table lacks",
       CoreMode::kCloud,
       R"({"cmd":"third","req":{"a":[1]}})",
       {},
       unknown},
      {"a name the table lacks in protocol-only mode",
       CoreMode::kProtocolOnly,
       R"({"cmd":"third","req":{"a":[1]}})",
       {},
       unknown},
      {"a prefix of a name", CoreMode::kCloud, R"({"cmd":"firs","req":{"a":[1]}})", {}, unknown},
      {"a name that is not a string",
       CoreMode::kProtocolOnly,
       R"({"cmd":["first"],"req":{"a":[1]}})",
       {},
       unknown},
      {"no name and no req",
       CoreMode::kCloud,
       R"({"x":"arg"})",
       {},
       R"({"ok":false,"error":"unknown-cmd"})"},
  };
}

class CommandRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(CommandRouting, ReachesOneFunctionOnceOrAnswersUnknown) {
  const RouteCase& c = GetParam();
  cloud::FakeCloud cloud;
  FakePlatform platform;
  TempDir state;
  CaptureSink sink;
  ScriptedCommands commands;
  CloudKitCore core("iCloud.c", "Corvantis", state.path(), c.mode, commands.table(),
                    CoreServices{&cloud, &platform});
  core.onLine = sink.sink();
  core.handle(obj(c.request));
  EXPECT_EQ(commands.calls, c.calls);
  auto lines = sink.settle();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], obj(c.reply));
  EXPECT_TRUE(cloud.log().containersCreated.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CommandRouting, ::testing::ValuesIn(routeCases()), CaseName());

}  // namespace
}  // namespace ck::testing
