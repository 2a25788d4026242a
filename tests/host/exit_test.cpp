// The way out of the process: when it is due, and what it lets through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "host/exit_sequence.h"
#include "host/exit_timer.h"
#include "host/line_writer.h"

namespace ck {
namespace {

using namespace std::chrono_literals;

// A push whose spill file disappears answers "asset-error" for a note that
// was fine; that reply must not reach the host.
TEST(ExitSequence, NoReplyGetsOutOnceSpillFilesAreRemoved) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LineWriter writer(fds[1]);
  writer.emitLine(Map{{"req", 1}, {"ok", true}});
  std::vector<std::string> steps;
  runExitSequence({&writer,
                   [&] {
                     steps.push_back("remove spill files");
                     writer.emitLine(Map{{"req", 2}, {"ok", false}, {"error", "asset-error"}});
                   },
                   [&] { steps.push_back("end"); }});
  ::close(fds[1]);
  EXPECT_EQ(readUpTo(fds[0], SIZE_MAX), "{\"req\":1,\"ok\":true}\n");
  ::close(fds[0]);
  EXPECT_EQ(steps, (std::vector<std::string>{"remove spill files", "end"}));
}

struct TimerCase {
  const char* label;
  std::function<void(ExitTimer&)> events;
  bool outputStuck;
};

// Each case must make the exit due; none may depend on a main loop that is
// stuck behind a write.
TEST(ExitTimer, BecomesDue) {
  const TimerCase cases[] = {
      {"a termination signal, input still open", [](ExitTimer& t) { t.endNow(); }, false},
      {"input ended and every request handed on",
       [](ExitTimer& t) {
         t.inputEnded();
         t.requestsHandedOn();
       },
       false},
      {"input ended while the output is stuck, requests never handed on",
       [](ExitTimer& t) { t.inputEnded(); }, true},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto stuckSince = ExitTimer::Clock::now();
    ExitTimer timer(20ms, [&]() -> std::optional<ExitTimer::Clock::time_point> {
      if (c.outputStuck) return stuckSince;
      return std::nullopt;
    });
    auto due = std::async(std::launch::async, [&] { timer.waitUntilDue(); });
    c.events(timer);
    auto status = due.wait_for(30s);
    EXPECT_EQ(status, std::future_status::ready);
    if (status != std::future_status::ready) timer.endNow();  // lets the test end
  }
}

}  // namespace
}  // namespace ck
