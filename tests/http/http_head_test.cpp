// Request heads the front accepts, and how it reads their framing and
// keep-alive; the refusals are shown against the running server in
// hostile_requests_test.cpp.
#include "http/http_head.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace ck::http {
namespace {

using Body = RequestHead::Body;

// One row: `head` goes to checkRequestHead, and the fields after it are compared with the
// RequestHead that comes back. `name` takes no part in the checks.
struct Accepted {
  std::string name;
  std::string head;
  std::string path;
  bool keepAlive;
  Body body;
  // Compared for every row, not just those with Body::kLength, so a chunked or bodiless head has
  // to come back with 0 here.
  uint64_t contentLength;
};

class AcceptedHead : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedHead, IsReadAsMeant) {
  const Accepted& a = GetParam();
  auto checked = checkRequestHead(a.head, 100);
  // This must stop the test, since std::get<RequestHead> below would throw on a refusal. The
  // streamed reason is evaluated only when the assertion fails, which is the one case where the
  // variant can hold a HeadRefusal.
  ASSERT_TRUE(std::holds_alternative<RequestHead>(checked))
      << std::get<HeadRefusal>(checked).reason;
  const RequestHead& head = std::get<RequestHead>(checked);
  EXPECT_EQ(head.path, a.path);
  EXPECT_EQ(head.keepAlive, a.keepAlive);
  EXPECT_EQ(head.body, a.body);
  EXPECT_EQ(head.contentLength, a.contentLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedHead,
    ::testing::Values(
        Accepted{"plain GET", "GET /a?b=c HTTP/1.1\r\nHost: x\r\n\r\n", "/a", true, Body::kNone, 0},
        Accepted{"close in any case", "GET / HTTP/1.1\r\nhost: x\r\nConnection: TE, CLOSE\r\n\r\n",
                 "/", false, Body::kNone, 0},
        Accepted{"HTTP/1.0 closes by default", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", "/", false,
                 Body::kNone, 0},
        Accepted{"HTTP/1.0 asking to keep",
                 "GET / HTTP/1.0\r\nHost: x\r\nConnection: Keep-Alive\r\n\r\n", "/", true,
                 Body::kNone, 0},
        Accepted{"the same length twice",
                 "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\ncontent-length:  5 \r\n\r\n",
                 "/p", true, Body::kLength, 5},
        Accepted{"chunked in capitals",
                 "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n", "/p", true,
                 Body::kChunked, 0},
        Accepted{"a value with bytes above ASCII",
                 "GET / HTTP/1.1\r\nHost: x\r\nX: caf\xc3\xa9\r\n\r\n", "/", true, Body::kNone, 0}),
    testing::CaseName());

// Host and nine X lines make ten header lines; the request line is not counted. A cap of 10
// therefore accepts the head and a cap of 9 refuses it with 431, which pins the limit as
// inclusive.
TEST(RequestHead, HeaderLinesAreCountedAgainstTheCap) {
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 9; ++i) head += "X: y\r\n";
  head += "\r\n";
  EXPECT_TRUE(std::holds_alternative<RequestHead>(checkRequestHead(head, 10)));
  auto refused = checkRequestHead(head, 9);
  ASSERT_TRUE(std::holds_alternative<HeadRefusal>(refused));
  EXPECT_EQ(std::get<HeadRefusal>(refused).status, 431);
}

}  // namespace
}  // namespace ck::http
