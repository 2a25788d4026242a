// The HTTP front on its own, with limits small enough to reach in a test:
// kept-alive connections, clients too slow or too idle, the connection cap,
// bodies a handler leaves unread, and bodies gathered before a handler runs.
#include "http/http_front.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/raw_connection.h"

namespace ck::http {
namespace {

using namespace std::chrono_literals;
using ck::testing::RawConnection;
using ck::testing::requestHead;

constexpr auto kPatience = 5s;  // far beyond what a correct front needs
constexpr size_t kLargeBytes = 1'000'000;
// More than any socket buffers hold.
constexpr size_t kHugeBytes = size_t{256} << 20;
// The largest body of a route whose bodies the front gathers.
constexpr size_t kGatheredLimit = 128 * 1024;

bool isGathered(std::string_view path) { return path == "/gather" || path == "/hold"; }

// A handler that echoes the body it reads.
void echo(const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
  std::string body;
  bool whole = reader([&](const char* data, size_t length) {
    body.append(data, length);
    return true;
  });
  res.set_content(whole ? body : "cut short", "text/plain");
}

class FrontTest : public ::testing::Test {
 protected:
  ~FrontTest() override {
    releaseHeld();
    if (!front_) return;
    front_->stop();
    serving_.join();
  }

  void start(FrontLimits limits = {}) {
    FrontPolicy policy;
    policy.maxBody = [](std::string_view method, std::string_view path) -> size_t {
      if (method != "POST" || path == "/nothing") return 0;
      return isGathered(path) ? kGatheredLimit : 1024;
    };
    policy.gathersBody = [](std::string_view, std::string_view path) { return isGathered(path); };
    policy.refusal = [](int, const std::string& reason) {
      return std::pair<std::string, std::string>("text/plain", reason);
    };
    front_ = std::make_unique<HttpFront>(limits, std::move(policy));
    httplib::Server& routes = front_->routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    routes.Post("/echo", echo);
    routes.Post("/gather", echo);
    // Once called (its body gathered), holds its worker and that body until
    // releaseHeld(). For one request a test.
    routes.Post("/hold", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
      holding_.set_value();
      held_.wait();
      echo(req, res, reader);
    });
    // A body larger than the front gathers before sending, from a provider.
    routes.Get(R"(/(large|huge))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content_provider(req.matches[1] == "large" ? kLargeBytes : kHugeBytes,
                               "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string part(std::min<size_t>(length, 10'000), 'a');
                                 for (size_t i = 0; i < part.size(); ++i)
                                   part[i] = static_cast<char>('a' + (offset + i) % 26);
                                 return sink.write(part.data(), part.size());
                               });
    });
    routes.Post("/unread",
                [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
                  res.set_content("not read", "text/plain");
                });
    auto bound = front_->bind("127.0.0.1", 0);
    ASSERT_TRUE(std::holds_alternative<int>(bound)) << std::get<std::string>(bound);
    port_ = std::get<int>(bound);
    serving_ = std::thread([this] { front_->serve(); });
  }

  // A GET of /hello on a fresh connection, answered within kPatience.
  void expectHelloAnswered() {
    RawConnection c(port_);
    ASSERT_TRUE(c.send(requestHead("GET /hello HTTP/1.1", "Connection: close\r\n")));
    auto answer = c.readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "hello");
  }

  void releaseHeld() {
    if (!released_) release_.set_value();
    released_ = true;
  }

  std::promise<void> holding_;
  std::promise<void> release_;
  std::shared_future<void> held_ = release_.get_future().share();
  bool released_ = false;
  std::unique_ptr<HttpFront> front_;
  std::thread serving_;
  int port_ = 0;
};

TEST_F(FrontTest, OneConnectionCarriesManyRequestsAndPipelinedOnesInOrder) {
  start();
  RawConnection c(port_);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    std::string body = "body " + std::to_string(i);
    ASSERT_TRUE(c.send(requestHead("POST /echo HTTP/1.1",
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                       body));
    auto answer = c.readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, body);
    EXPECT_EQ(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  }
  // Three requests in one write, the first with a body: answered in turn.
  ASSERT_TRUE(c.send(requestHead("POST /echo HTTP/1.1", "Content-Length: 3\r\n") + "abc" +
                     requestHead("GET /hello HTTP/1.1") +
                     requestHead("GET /hello HTTP/1.1", "Connection: close\r\n")));
  for (const char* expected : {"abc", "hello", "hello"}) {
    auto answer = c.readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, expected);
  }
  EXPECT_TRUE(c.closedWithin(kPatience));
}

TEST_F(FrontTest, ALargeAnswerFromAProviderArrivesWholeOnAKeptConnection) {
  start();
  RawConnection c(port_);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(requestHead("GET /large HTTP/1.1")));
    auto answer = c.readAnswer(kPatience);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->body.size(), kLargeBytes);
    for (size_t at : {size_t{0}, size_t{65'535}, kLargeBytes - 1})
      EXPECT_EQ(answer->body[at], static_cast<char>('a' + at % 26));
  }
}

TEST_F(FrontTest, ABodyTheHandlerLeavesUnreadEndsTheConnectionAfterTheAnswer) {
  start();
  RawConnection c(port_);
  // The unread body looks like a request: it must never be answered as one.
  std::string smuggled = requestHead("GET /hello HTTP/1.1");
  ASSERT_TRUE(c.send(requestHead("POST /unread HTTP/1.1",
                                 "Content-Length: " + std::to_string(smuggled.size()) + "\r\n") +
                     smuggled));
  auto answer = c.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "not read");
  EXPECT_FALSE(c.readAnswer(500ms));
  EXPECT_TRUE(c.closedWithin(kPatience));
}

TEST_F(FrontTest, AChunkedBodyIsReadAndEndsTheConnection) {
  start();
  RawConnection c(port_);
  ASSERT_TRUE(c.send(requestHead("POST /echo HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                     "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  auto answer = c.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "abcde");
  EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  EXPECT_TRUE(c.closedWithin(kPatience));
}

TEST_F(FrontTest, SlowHeadsHoldNoWorkerAndAreCutOff) {
  FrontLimits limits;
  limits.workers = 1;
  limits.headTimeout = 1s;
  start(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send("GET /hello HTTP/1.1\r\nHo"));
  }
  expectHelloAnswered();
  for (auto& c : slow) {
    auto answer = c->readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408);
    EXPECT_TRUE(c->closedWithin(kPatience));
  }
}

// The client sees the end of the answer at once; its place at the cap is
// given back once the linger is over, even while it keeps its side open.
TEST_F(FrontTest, ARefusedClientThatNeverClosesGivesItsPlaceBack) {
  FrontLimits limits;
  limits.maxConnections = 1;
  limits.headTimeout = 300ms;
  start(limits);
  RawConnection refused(port_);
  ASSERT_TRUE(refused.send("GET /hello HTTP/1.1\r\n"));
  auto answer = refused.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 408);
  expectHelloAnswered();
}

TEST_F(FrontTest, IdleConnectionsAndStalledBodiesAreClosed) {
  FrontLimits limits;
  limits.idleTimeout = 300ms;
  limits.bodyStallTimeout = 300ms;
  start(limits);
  RawConnection idle(port_);
  RawConnection afterAnswer(port_);
  ASSERT_TRUE(afterAnswer.send(requestHead("GET /hello HTTP/1.1")));
  ASSERT_TRUE(afterAnswer.readAnswer(kPatience));
  RawConnection stalled(port_);
  ASSERT_TRUE(stalled.send(requestHead("POST /echo HTTP/1.1", "Content-Length: 100\r\n") + "abc"));
  // Blank lines are no request: sent every 100 ms, they do not keep a
  // connection open past its idle time.
  RawConnection blank(port_);
  bool blankClosed = false;
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       !blankClosed && std::chrono::steady_clock::now() < until;)
    blankClosed = !blank.send("\r\n") || blank.closedWithin(100ms);
  EXPECT_TRUE(blankClosed);
  for (RawConnection* c : {&idle, &afterAnswer, &stalled}) EXPECT_TRUE(c->closedWithin(kPatience));
}

TEST_F(FrontTest, AnAnswerTheClientStopsTakingIsAbandoned) {
  FrontLimits limits;
  limits.writeTimeout = 300ms;
  start(limits);
  RawConnection c(port_);
  ASSERT_TRUE(c.send(requestHead("GET /huge HTTP/1.1")));
  std::this_thread::sleep_for(1s);
  // What was sent before the server gave up, then the end: never all of it.
  EXPECT_TRUE(c.closedWithin(kPatience));
  expectHelloAnswered();
}

TEST_F(FrontTest, AtTheCapAnIdleConnectionMakesRoomAndOneMidRequestDoesNot) {
  FrontLimits limits;
  limits.maxConnections = 2;
  start(limits);
  RawConnection idle(port_);
  ASSERT_TRUE(idle.send(requestHead("GET /hello HTTP/1.1")));
  ASSERT_TRUE(idle.readAnswer(kPatience));
  RawConnection midRequest(port_);
  ASSERT_TRUE(midRequest.send("GET /hello HTTP/1.1\r\n"));
  // Waiting only for its next request, the first connection gives way.
  RawConnection third(port_);
  ASSERT_TRUE(third.send("GET /hello HTTP/1.1\r\n"));
  EXPECT_TRUE(idle.closedWithin(kPatience));
  // Both open connections are in the middle of a request: a fourth client
  // waits in the listen queue until one of them is done.
  RawConnection fourth(port_);
  ASSERT_TRUE(fourth.send(requestHead("GET /hello HTTP/1.1")));
  EXPECT_FALSE(fourth.readAnswer(500ms));
  ASSERT_TRUE(midRequest.send("Host: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(midRequest.readAnswer(kPatience));
  auto answer = fourth.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "hello");
  ASSERT_TRUE(third.send("Host: x\r\n\r\n"));
  EXPECT_TRUE(third.readAnswer(kPatience));
}

TEST_F(FrontTest, StopEndsServingWhileABodyIsStillComing) {
  start();
  RawConnection c(port_);
  ASSERT_TRUE(c.send(requestHead("POST /echo HTTP/1.1", "Content-Length: 1000\r\n") + "abc"));
  std::this_thread::sleep_for(100ms);
  auto began = std::chrono::steady_clock::now();
  front_->stop();
  serving_.join();
  front_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - began, kPatience);
}

TEST_F(FrontTest, StopBeforeServingEndsServeAtOnce) {
  front_ = nullptr;
  FrontPolicy policy;
  policy.maxBody = [](std::string_view, std::string_view) -> size_t { return 0; };
  policy.refusal = [](int, const std::string& reason) {
    return std::pair<std::string, std::string>("text/plain", reason);
  };
  HttpFront front({}, policy);
  ASSERT_TRUE(std::holds_alternative<int>(front.bind("127.0.0.1", 0)));
  front.stop();
  front.serve();
  EXPECT_FALSE(front.serving());
}

// The client that asks for a 100 Continue hears it once, from the front; the
// decoded body reaches the handler with its length, so the connection can
// carry the next request.
TEST_F(FrontTest, AGatheredChunkedBodyKeepsItsConnection) {
  start();
  RawConnection c(port_);
  ASSERT_TRUE(c.send(requestHead("POST /gather HTTP/1.1",
                                 "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n")));
  auto interim = c.readAnswer(kPatience);
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(c.send("3;name=value\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: x\r\n\r\n"));
  auto answer = c.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "abcde");
  EXPECT_EQ(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  ASSERT_TRUE(c.send(requestHead("GET /hello HTTP/1.1")));
  answer = c.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "hello");
}

// A gathered body that stalls is cut off by the loop, as one a worker reads.
TEST_F(FrontTest, AGatheredBodyThatStallsIsAnswered408) {
  FrontLimits limits;
  limits.bodyStallTimeout = 300ms;
  limits.workers = 1;
  start(limits);
  RawConnection stalled(port_);
  ASSERT_TRUE(
      stalled.send(requestHead("POST /gather HTTP/1.1", "Content-Length: 100\r\n") + "abc"));
  expectHelloAnswered();
  auto answer = stalled.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 408);
  EXPECT_TRUE(stalled.closedWithin(kPatience));
}

// Past the budget for gathered bytes the front reads no gathering client;
// once a gathered body is answered and let go, it reads them again.
TEST_F(FrontTest, GatheringStopsAtItsBudgetUntilABodyIsLetGo) {
  FrontLimits limits;
  limits.gatherBudgetBytes = 64 * 1024;
  start(limits);
  // Its whole body gathered, this one takes the budget while its handler waits.
  RawConnection holding(port_);
  const std::string budget(limits.gatherBudgetBytes, 'h');
  ASSERT_TRUE(
      holding.send(requestHead("POST /hold HTTP/1.1",
                               "Content-Length: " + std::to_string(budget.size()) + "\r\n") +
                   budget));
  ASSERT_EQ(holding_.get_future().wait_for(kPatience), std::future_status::ready);
  // More than the front reads with a head, so that some must wait for room.
  RawConnection waiting(port_);
  const std::string body(40 * 1024, 'w');
  ASSERT_TRUE(waiting.send(requestHead("POST /gather HTTP/1.1",
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                           body));
  EXPECT_FALSE(waiting.readAnswer(500ms));
  // Requests without a body to gather are answered meanwhile.
  expectHelloAnswered();
  releaseHeld();
  auto held = holding.readAnswer(kPatience);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, budget);
  auto answer = waiting.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, body);
}

}  // namespace
}  // namespace ck::http
