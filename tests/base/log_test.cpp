// The log's lines: the time, the level and fields that no value can break
// out of; the levels each log shows; and the standard-error sink, which
// keeps lines whole across threads and never waits for a reader that is
// not reading.
#include "base/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/captured_log.h"
#include "base/stderr_log_sink.h"

namespace ck {
namespace {

using namespace std::chrono;

// 2027-01-05T04:15:05.123Z
const system_clock::time_point kSomeTime =
    system_clock::time_point(seconds(1799122505)) + milliseconds(123);

struct FieldCase {
  const char* name;
  std::string value;
  std::string written;  // as the line shows it after "k"
};

TEST(LogLine, StartsWithTheTimeTheLevelAndTheEvent) {
  LogField fields[] = {{"req", "7"}, {"cmd", "pull"}};
  EXPECT_EQ(logLine(kSomeTime, LogLevel::kInfo, "start", fields),
            "2027-01-05T04:15:05.123Z info start req=7 cmd=pull");
  EXPECT_EQ(logLine(system_clock::time_point(milliseconds(5)), LogLevel::kDebug, "x", {}),
            "1970-01-01T00:00:00.005Z debug x");
}

TEST(LogLine, WritesEachValueSoThatItCannotEndTheLineOrPassForAnotherField) {
  const std::string longName(500, 'n');
  const std::string longEmoji = std::string(399, 'e') + "\xF0\x9F\x98\x80";  // cut inside
  const FieldCase cases[] = {
      {"plain", "zone-not-found", " k=zone-not-found"},
      {"empty is left out", "", ""},
      {"space", "a b", " k=\"a b\""},
      {"line feed", "a\nb=c", " k=\"a\\nb=c\""},
      {"carriage return and tab", "a\r\tb", " k=\"a\\r\\tb\""},
      {"quote and backslash", "say \"hi\" \\", " k=\"say \\\"hi\\\" \\\\\""},
      {"equals sign", "x=1", " k=\"x=1\""},
      {"control byte", std::string("a\x01"), " k=\"a\\u0001\""},
      {"non-ASCII", "caf\xC3\xA9", " k=\"caf\xC3\xA9\""},
      {"long value is cut", longName, " k=\"" + std::string(400, 'n') + "...\""},
      {"cut never splits a character", longEmoji, " k=\"" + std::string(399, 'e') + "...\""},
  };
  for (const FieldCase& c : cases) {
    LogField fields[] = {{"k", c.value}};
    EXPECT_EQ(logLine(kSomeTime, LogLevel::kWarn, "e", fields),
              "2027-01-05T04:15:05.123Z warn e" + c.written)
        << c.name;
  }
}

TEST(LogLevels, AreNamedOneWayOnly) {
  for (LogLevel level : {LogLevel::kError, LogLevel::kWarn, LogLevel::kInfo, LogLevel::kDebug})
    EXPECT_EQ(logLevelNamed(logLevelName(level)), level);
  for (const char* unknown : {"", "WARN", "warning", "verbose", " info", "3"})
    EXPECT_EQ(logLevelNamed(unknown), std::nullopt) << unknown;
}

TEST(LogLevels, EachLogShowsItsLevelAndTheLessDetailedOnes) {
  const LogLevel all[] = {LogLevel::kError, LogLevel::kWarn, LogLevel::kInfo, LogLevel::kDebug};
  for (LogLevel shown : all) {
    CapturedLog sink;
    Log log(shown, sink);
    for (LogLevel written : all) log.write(written, logLevelName(written));
    std::vector<std::string> lines = sink.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(shown) + 1) << logLevelName(shown);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string name = logLevelName(all[i]);
      EXPECT_NE(lines[i].find(" " + name + " " + name), std::string::npos) << lines[i];
    }
  }
}

// The read end and write end of a pipe, closed at the end of the test.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    ::close(read);
    ::close(write);
  }
  std::string drain() const {
    ::fcntl(read, F_SETFL, O_NONBLOCK);
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }
};

TEST(StderrLogSink, KeepsEachLineWholeWhenThreadsWriteAtOnce) {
  Pipe pipe;
  ASSERT_GE(pipe.write, 0);
  ASSERT_GT(::fcntl(pipe.write, F_SETPIPE_SZ, 1 << 20), 0);
  StderrLogSink sink(pipe.write);
  constexpr int kThreads = 4, kLines = 50;
  const std::string body(3000, 'x');  // far over PIPE_BUF together, so writes could mix
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&sink, &body, t] {
      for (int i = 0; i < kLines; ++i) sink.writeLine(std::to_string(t) + body);
    });
  for (std::thread& thread : threads) thread.join();
  std::string all = pipe.drain();
  size_t lines = 0;
  for (size_t at = 0; at < all.size(); ++lines) {
    size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(all.substr(at + 1, end - at - 1), body);
    at = end + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

// Lines of many lengths leave the ends of the pipe's pages unused, so the
// pipe is full before it holds as many bytes as it could: a sink that
// counted bytes would wait here for good.
TEST(StderrLogSink, DropsLinesWhileAPipeIsFullInsteadOfWaiting) {
  Pipe pipe;
  ASSERT_GE(pipe.write, 0);
  StderrLogSink sink(pipe.write);
  std::vector<std::string> sent;
  for (size_t i = 0; i < 2000; ++i) sent.push_back(std::string(40 + (i * 37) % 900, 'a' + i % 26));
  auto writing = std::async(std::launch::async, [&sink, &sent] {
    for (const std::string& line : sent) sink.writeLine(line);
  });
  if (writing.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the sink waited for a reader";
    while (writing.wait_for(10ms) != std::future_status::ready) pipe.drain();  // let it go
  }
  std::string held = pipe.drain();
  size_t lines = 0;
  for (size_t at = 0; at < held.size(); ++lines) {
    size_t end = held.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = held.substr(at, end - at);
    EXPECT_NE(std::find(sent.begin(), sent.end(), line), sent.end()) << "a torn line";
    at = end + 1;
  }
  EXPECT_GT(lines, 0u);
  EXPECT_LT(lines, sent.size());
  // Read again, the pipe takes lines again.
  sink.writeLine("after");
  EXPECT_EQ(pipe.drain(), "after\n");
}

TEST(StderrLogSink, CutsALineLongerThanAPipeTakesWhole) {
  Pipe pipe;
  ASSERT_GE(pipe.write, 0);
  StderrLogSink sink(pipe.write);
  sink.writeLine(std::string(StderrLogSink::kMaxLineBytes * 2, 'z'));
  std::string held = pipe.drain();
  EXPECT_EQ(held.size(), StderrLogSink::kMaxLineBytes);
  EXPECT_TRUE(held.ends_with("zzz...\n")) << held.substr(held.size() - 10);
}

}  // namespace
}  // namespace ck
