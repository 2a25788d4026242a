// Hosts that read slowly, or not at all: every line still arrives whole, and
// the helper still ends two seconds or so after its input does.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/json_write.h"
#include "support/cloud_env.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

// `bytes` bytes of note text with escapes and multi-byte characters.
std::string noteText(size_t bytes, char mark) {
  const std::string unit = std::string(1, mark) + " \"q\"\té€\n";
  std::string s;
  while (s.size() + unit.size() <= bytes) s += unit;
  return s;
}

// The pipe holds only a page and does not block: the helper meets a full
// pipe on every long line and must wait for room rather than skip text.
TEST(SlowHost, NonBlockingOutputPipeCarriesEveryLineWholeAndExact) {
  CloudEnv cloud;
  HelperProcess helper({}, cloud.env(), OutputPipe{true, 4096});
  helper.write("{\"cmd\":\"hello\",\"req\":1}\n");
  auto hello = helper.readLine(60s);
  ASSERT_TRUE(hello && hello->find("\"zoneReady\":true") != std::string::npos)
      << hello.value_or("no reply");

  std::map<std::string, std::string> texts;
  List notes;
  for (char mark : {'a', 'b', 'c'}) {
    std::string name(1, mark);
    texts[name] = noteText(150'000 + 50'000 * static_cast<size_t>(mark - 'a'), mark);
    notes.push_back(Map{{"name", name}, {"fields", Map{}}, {"contentAsset", texts[name]}});
  }
  helper.write(*writeJson(Map{{"cmd", "push"}, {"req", 2}, {"notes", notes}}) + "\n");
  auto pushed = parseLine(helper.readLine(60s).value_or(""));
  ASSERT_TRUE(pushed) << "push reply missing or torn";
  EXPECT_EQ(*pushed, obj(R"({"req":2,"ok":true,"saved":3,"deleted":0,"failed":[],"malformed":0,
                             "malformedItems":[]})"));

  helper.write("{\"cmd\":\"pull\",\"req\":3}\n");
  for (int i = 0; i < 3; ++i) {
    auto line = helper.readLine(60s);
    ASSERT_TRUE(line) << "event " << i << " missing";
    auto event = parseLine(*line);
    ASSERT_TRUE(event) << "event " << i << " is torn: " << line->size() << " bytes";
    const Value* name = event->find("name");
    const Value* fields = event->find("fields");
    ASSERT_TRUE(name && name->isString() && texts.count(name->asString()) && fields &&
                fields->isMap())
        << text(*event).substr(0, 200);
    const Value* content = fields->asMap().find("content");
    EXPECT_TRUE(content && content->isString() && content->asString() == texts[name->asString()])
        << "content of " << name->asString() << " differs";
  }
  auto done = parseLine(helper.readLine(60s).value_or(""));
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, obj(R"({"req":3,"ok":true,"count":3,"hasMore":false,"incremental":false})"));
  std::string rest;
  EXPECT_EQ(helper.finish(&rest, 30s), 0);
  EXPECT_EQ(rest, "");
}

// Far more replies than the pipe holds, and nothing read: the helper still
// ends on its own once its input is closed, whether the replies come from
// handled requests or from lines that are not JSON.
TEST(SlowHost, AHostThatNeverReadsStillSeesTheHelperEnd) {
  struct Case {
    const char* label;
    std::function<std::string(int)> line;
  };
  const Case cases[] = {
      {"requests", [](int i) { return "{\"cmd\":\"hello\",\"req\":" + std::to_string(i) + "}\n"; }},
      {"lines that are not JSON", [](int i) { return "not json " + std::to_string(i) + "\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HelperProcess helper({"--no-cloudkit"});
    std::string input;
    for (int i = 0; i < 50'000; ++i) input += c.line(i);
    std::thread writer([&] {
      helper.write(input);
      helper.closeInput();
    });
    int status = helper.waitForEnd(60s);
    EXPECT_EQ(status, 0) << "still running a minute after its input ended";
    if (status == -1) {
      ::kill(helper.pid(), SIGKILL);  // frees the writing thread
      helper.waitForEnd(10s);
    }
    writer.join();
  }
}

}  // namespace
}  // namespace ck::testing
