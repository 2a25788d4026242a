// Reading lines from a pipe and writing whole lines to one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <thread>

#include "base/file_io.h"
#include "base/json_parse.h"
#include "host/line_reader.h"
#include "host/line_writer.h"

namespace ck {
namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeWrite();
    ::close(read);
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  int read, write;
};

// Feeds `input` in pieces of `piece` bytes from another thread.
std::vector<std::string> readAllLines(const std::string& input, size_t piece) {
  Pipe p;
  std::thread feeder([&] {
    for (size_t at = 0; at < input.size(); at += piece) {
      size_t n = std::min(piece, input.size() - at);
      EXPECT_EQ(::write(p.write, input.data() + at, n), static_cast<ssize_t>(n));
    }
    p.closeWrite();
  });
  LineReader reader(p.read);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  feeder.join();
  return lines;
}

TEST(LineReader, SplitsOnLfAndCrLfInAnyPieces) {
  const std::string input = "a\r\nb\n\nc\rd\n\r\nlast";
  const std::vector<std::string> expected = {"a", "b", "", "c\rd", "", "last"};
  for (size_t piece : {1, 2, 3, 7, 4096}) EXPECT_EQ(readAllLines(input, piece), expected) << piece;
}

TEST(LineReader, NothingAfterTheLastLfIsNoLine) {
  EXPECT_EQ(readAllLines("x\n", 1), std::vector<std::string>{"x"});
  EXPECT_TRUE(readAllLines("", 1).empty());
}

TEST(LineReader, HugeLinesBesideSmallOnes) {
  std::string big(40 << 20, 'b');
  auto lines = readAllLines("s\n" + big + "\ntail\n" + big, 65536);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "s");
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], "tail");
  EXPECT_EQ(lines[3], big);
}

std::string drain(int fd) { return readUpTo(fd, SIZE_MAX).value_or(""); }

TEST(LineWriter, UnserialisableMessagesBecomeTheBadEmitLine) {
  const Map cases[] = {Map{{"n", std::nan("")}}, Map{{"s", "\xC3"}}, Map{{"d", Date{1}}}};
  for (const auto& message : cases) {
    Pipe p;
    LineWriter(p.write).emitLine(message);
    p.closeWrite();
    std::string out = drain(p.read);
    EXPECT_EQ(out, "{\"ok\":false,\"error\":\"bad-emit\"}\n");
    EXPECT_EQ(out.size(), 32u);
  }
}

TEST(LineWriter, LinesFromManyThreadsStayWhole) {
  Pipe p;
  LineWriter writer(p.write);
  std::string out;
  std::thread reader([&] { out = drain(p.read); });
  const int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Lines longer than a pipe's buffer, so the kernel takes them in pieces.
      std::string body(100000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) writer.emitLine(Map{{"t", t}, {"i", i}, {"body", body}});
    });
  }
  for (auto& t : threads) t.join();
  p.closeWrite();
  reader.join();
  JsonObjectParser parser;
  size_t count = 0;
  for (size_t at = 0; at < out.size(); ++count) {
    size_t nl = out.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    std::string line = out.substr(at, nl - at);
    auto m = parser.parseObject(line);
    ASSERT_TRUE(m) << "line " << count << " is torn";
    int64_t t = m->find("t")->asInt();
    EXPECT_EQ(m->find("body")->asString(), std::string(100000 + t, static_cast<char>('a' + t)));
    at = nl + 1;
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

// A parent may hand down a non-blocking pipe; a full one must be waited on,
// not skipped, or a line loses text in the middle and still parses.
TEST(LineWriter, ANonBlockingFullPipeIsWaitedOn) {
  Pipe p;
  ASSERT_GE(::fcntl(p.write, F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(::fcntl(p.write, F_SETFL, O_NONBLOCK), 0);
  const std::string body(200'000, 'b');
  const int kLines = 10;
  std::thread emitter([&] {
    LineWriter writer(p.write);
    for (int i = 0; i < kLines; ++i) writer.emitLine(Map{{"i", i}, {"body", body}});
    p.closeWrite();
  });
  std::string out = drain(p.read);
  emitter.join();
  std::string expected;
  for (int i = 0; i < kLines; ++i)
    expected += "{\"i\":" + std::to_string(i) + ",\"body\":\"" + body + "\"}\n";
  EXPECT_TRUE(out == expected) << "got " << out.size() << " bytes of " << expected.size();
}

// Held for good, a writer blocked on a host that does not read gives up its
// line as soon as it can, and writes no later line.
TEST(LineWriter, HeldForGoodAbandonsTheLineInProgress) {
  Pipe p;
  LineWriter writer(p.write);
  const std::string body(1 << 20, 'x');
  std::thread emitter([&] {
    writer.emitLine(Map{{"body", body}});
    writer.emitLine(Map{{"after", true}});
  });
  writer.holdForGood();
  std::thread reader([&] {
    std::string out = drain(p.read);
    EXPECT_LT(out.size(), body.size()) << "the held line went out whole";
    EXPECT_EQ(out.find("after"), std::string::npos);
  });
  emitter.join();
  p.closeWrite();
  reader.join();
}

}  // namespace
}  // namespace ck
