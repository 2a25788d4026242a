// The built local-cloud-server against requests no conforming client sends:
// each is answered with an error and the connection closed at once, the
// server's memory stays within its bound, and a normal request is answered
// meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <vector>

#include "server/asset_transfers.h"
#include "server/database_routes.h"
#include "support/case_name.h"
#include "support/helper_process.h"
#include "support/raw_connection.h"
#include "support/sanitized_build.h"
#include "support/temp_dir.h"

namespace ck::server::testing {
namespace {

using namespace std::chrono_literals;
using ck::testing::Executable;
using ck::testing::HelperProcess;
using ck::testing::RawConnection;
using ck::testing::requestHead;

constexpr auto kPatience = 5s;  // far beyond what a correct server needs
constexpr const char* kLookupPath =
    "/database/1/iCloud.x/development/private/records/lookup?ckAPIToken=k&ckWebAuthToken=u";

std::string post(const std::string& path, const std::string& headers) {
  return requestHead("POST " + path + " HTTP/1.1", headers);
}

class HostileRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<HelperProcess>(
        std::vector<std::string>{"--port", "0", "--store", dir_.file("store"), "--api-token", "k",
                                 "--user-token", "u"},
        std::map<std::string, std::optional<std::string>>{
            {"CORVANTIS_ICLOUD_LOCAL_FAULTS", std::nullopt}},
        ck::testing::OutputPipe{}, Executable::kLocalCloudServer);
    std::optional<std::string> address = server_->readLine(10s);
    ASSERT_TRUE(address);
    std::smatch port;
    ASSERT_TRUE(std::regex_match(*address, port, std::regex(R"(http://127\.0\.0\.1:(\d+))")));
    port_ = std::stoi(port[1]);
  }

  // A request a conforming client sends, answered 200.
  void expectNormalRequestAnswered() {
    RawConnection c(port_);
    std::string body = R"({"records":[{"recordName":"a"}]})";
    ASSERT_TRUE(c.send(requestHead(std::string("POST ") + kLookupPath + " HTTP/1.1",
                                   "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                       body));
    auto answer = c.readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }

  // The paths of `count` upload URLs for one record's asset fields.
  std::vector<std::string> uploadPaths(int count) {
    std::string tokens;
    for (int i = 0; i < count; ++i)
      tokens += std::string(i ? "," : "") + R"({"recordName":"r","fieldName":"f)" +
                std::to_string(i) + "\"}";
    std::string request = R"({"zoneID":{"zoneName":"Z"},"tokens":[)" + tokens + "]}";
    RawConnection c(port_);
    EXPECT_TRUE(c.send(
        post("/database/1/iCloud.x/development/private/assets/upload?ckAPIToken=k&ckWebAuthToken=u",
             "Content-Length: " + std::to_string(request.size()) + "\r\n") +
        request));
    auto answer = c.readAnswer(kPatience);
    EXPECT_TRUE(answer);
    if (!answer) return {};
    std::vector<std::string> paths;
    const std::regex url(R"re("url":"http://[^/]+(/upload/[^"]+)")re");
    for (std::sregex_iterator it(answer->body.begin(), answer->body.end(), url), end; it != end;
         ++it)
      paths.push_back((*it)[1]);
    EXPECT_EQ(paths.size(), static_cast<size_t>(count)) << answer->body;
    return paths;
  }

  // The server's peak resident memory so far, in bytes.
  size_t peakMemory() const {
    std::ifstream status("/proc/" + std::to_string(server_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    ADD_FAILURE() << "no VmHWM";
    return 0;
  }

  ck::testing::TempDir dir_;
  std::unique_ptr<HelperProcess> server_;
  int port_ = 0;
};

struct Hostile {
  std::string name;
  std::string request;
  int status;
};

// A chunked body of `bytes`, in chunks of 64 KiB, after the head of a POST
// to `path`.
std::string chunkedPost(const std::string& path, size_t bytes, const std::string& headers = "") {
  std::string request = post(path, "Transfer-Encoding: chunked\r\n" + headers);
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
  for (size_t sent = 0; sent < bytes; sent += 0x10000) request += chunk;
  return request + "0\r\n\r\n";
}

// A chunked POST to a database route whose body starts with `chunks`, and
// would go on if the server waited.
std::string chunkedDatabasePost(const std::string& chunks) {
  return post(kLookupPath, "Transfer-Encoding: chunked\r\n") + chunks;
}

std::vector<Hostile> hostileRequests() {
  std::string manyHeaders;
  for (int i = 0; i < 5000; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": x\r\n";
  std::string millionHeaders;
  for (int i = 0; i < 1'000'000; ++i) millionHeaders += "X: y\r\n";
  return {
      {"no Host", requestHead("GET /signin HTTP/1.1", "", false), 400},
      {"negative Content-Length", post(kLookupPath, "Content-Length: -1\r\n"), 400},
      {"non-numeric Content-Length", post(kLookupPath, "Content-Length: 12abc\r\n"), 400},
      {"Content-Length one past 64 bits",
       post(kLookupPath, "Content-Length: 18446744073709551616\r\n"), 400},
      {"Content-Length of 2^64-1", post(kLookupPath, "Content-Length: 18446744073709551615\r\n"),
       400},
      {"two different Content-Lengths",
       post(kLookupPath, "Content-Length: 2\r\nContent-Length: 20\r\n") + "{}", 400},
      {"Content-Length and chunked",
       post(kLookupPath, "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n") + "{}", 400},
      {"another transfer coding", post(kLookupPath, "Transfer-Encoding: gzip\r\n"), 501},
      {"5,000 headers", requestHead("GET /signin HTTP/1.1", manyHeaders), 431},
      {"1,000,000 headers", requestHead("GET /signin HTTP/1.1", millionHeaders), 431},
      {"a header line of 100 KB",
       requestHead("GET /signin HTTP/1.1", "X: " + std::string(100'000, 'x') + "\r\n"), 431},
      {"lines ended by LF alone", "GET /signin HTTP/1.1\nHost: 127.0.0.1\n\n", 400},
      {"a folded header line", requestHead("GET /signin HTTP/1.1", "X: a\r\n b\r\n"), 400},
      {"HTTP/2 in the request line", requestHead("GET /signin HTTP/2.0"), 505},
      {"a method the server has no routes for", requestHead("TRACE /signin HTTP/1.1"), 501},
      {"a method in lower case", requestHead("get /signin HTTP/1.1"), 501},
      {"database body over its limit, announced",
       post(kLookupPath, "Content-Length: " + std::to_string(kMaxJsonBodyBytes + 1) + "\r\n"), 413},
      {"300 MB sign-in form, announced", post("/signin", "Content-Length: 314572800\r\n"), 413},
      {"a chunked body where the route takes none",
       requestHead("GET /signin HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
           "2\r\n{}\r\n0\r\n\r\n",
       413},
      {"1 MB sign-in form, chunked",
       chunkedPost("/signin", 1 << 20, "Content-Type: application/x-www-form-urlencoded\r\n"), 413},
      {"60 MB upload, announced", post("/upload/x", "Content-Length: 62914560\r\n"), 413},
      {"a negative chunk size", chunkedDatabasePost("-2\r\n{}\r\n"), 400},
      {"a chunk size that is not hexadecimal", chunkedDatabasePost("2x\r\n{}\r\n"), 400},
      {"a chunk size past 2^63-1", chunkedDatabasePost("8000000000000000\r\n{}\r\n"), 400},
      {"a chunk size past 64 bits", chunkedDatabasePost("10000000000000000\r\n{}\r\n"), 400},
      {"a chunk longer than its size", chunkedDatabasePost("1\r\n{}\r\n"), 400},
      {"a chunk size of 2^63-1", chunkedDatabasePost("7fffffffffffffff\r\n{}\r\n"), 413},
  };
}

TEST_F(HostileRequests, EachIsRefusedAndClosedAtOnceWhileOthersAreServed) {
  for (const Hostile& h : hostileRequests()) {
    SCOPED_TRACE(h.name);
    RawConnection c(port_);
    ASSERT_TRUE(c.connected());
    c.send(h.request);  // the server may close before it has taken it all
    auto answer = c.readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, h.status) << answer->head;
    // The service's error body, as for any refused request.
    EXPECT_NE(answer->body.find("\"serverErrorCode\":\"BAD_REQUEST\""), std::string::npos)
        << answer->body;
    EXPECT_TRUE(c.closedWithin(kPatience));
    expectNormalRequestAnswered();
  }
}

// A body at the limit makes the server hold it at most twice (in a build
// without sanitizers); past the limit a chunked body is cut off where the
// limit is crossed. One server per body:
// memory freed on one worker thread is not the next one's to reuse.
// The requests are made when a case runs, not when the cases are listed.
struct LargeBody {
  std::string name;
  std::string (*request)();
  int status;
};

std::string withLength(const std::string& body) {
  return post(kLookupPath, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

// `start`, then filler in a string up to the limit.
std::string paddedToLimit(std::string start) {
  start += R"("padding":")";
  return start + std::string(kMaxJsonBodyBytes - start.size() - 2, 'p') + "\"}";
}

std::string longString() {
  return withLength(paddedToLimit(R"({"records":[{"recordName":"a"}],)"));
}

std::string manyItems() {
  std::string items = R"({"records":[{"recordName":"a"}],"list":[)";
  for (size_t i = 0; i + 10 < kMaxJsonBodyItems; ++i) items += "1,";
  return withLength(paddedToLimit(items + "1],"));
}

// Strings of a hundred-odd bytes, each with an escape: the values built from
// them cost more than their text, so the body must go as they are built.
std::string manyMediumStrings() {
  std::string body = R"({"records":[{"recordName":"a"}],"list":[)";
  const std::string item = "\"" + std::string(130, 'm') + "\\n\",";
  while (body.size() + item.size() + 2 <= kMaxJsonBodyBytes) body += item;
  body.back() = ']';
  return withLength(body + "}");
}

std::string manyKeys() {
  std::string body = R"({"records":[{"recordName":"a"}],"object":{)";
  for (int i = 0; body.size() + 150 < kMaxJsonBodyBytes; ++i)
    body += "\"k" + std::to_string(i) + "\":\"" + std::string(120, 'v') + "\",";
  body.back() = '}';
  return withLength(body + "}");
}

std::string deepNesting() {
  return withLength(std::string(kMaxJsonBodyBytes / 2, '[') +
                    std::string(kMaxJsonBodyBytes / 2, ']'));
}

std::string chunkedPastTheLimit() {
  std::string chunk(1 << 20, 'c');
  std::string chunked = post(kLookupPath, "Transfer-Encoding: chunked\r\n") + "6\r\n{\"x\":\"\r\n";
  for (size_t sent = 0; sent <= kMaxJsonBodyBytes; sent += chunk.size())
    chunked += "100000\r\n" + chunk + "\r\n";
  return chunked + "0\r\n\r\n";
}

class LargeBodies : public HostileRequests, public ::testing::WithParamInterface<LargeBody> {};

TEST_P(LargeBodies, TakeAtMostTwiceTheirSize) {
  expectNormalRequestAnswered();
  size_t before = peakMemory();
  RawConnection c(port_);
  c.send(GetParam().request());
  auto answer = c.readAnswer(kPatience);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, GetParam().status) << answer->body.substr(0, 300);
  size_t after = peakMemory();
  if (!ck::testing::kSanitizedBuild) {
    EXPECT_LE(after - before, 2 * kMaxJsonBodyBytes)
        << "peak before " << before << ", after " << after;
  }
  expectNormalRequestAnswered();
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeBodies,
                         ::testing::Values(LargeBody{"a long string at the limit", longString, 200},
                                           LargeBody{"as many items as allowed", manyItems, 200},
                                           LargeBody{"many medium strings", manyMediumStrings, 200},
                                           LargeBody{"an object of many keys", manyKeys, 200},
                                           LargeBody{"nesting at the limit", deepNesting, 400},
                                           LargeBody{"chunked past the limit", chunkedPastTheLimit,
                                                     413}),
                         ck::testing::CaseName());

// An upload has a URL of its own to go to before its size counts.
TEST_F(HostileRequests, AChunkedUploadPastTheAssetLimitIsRefusedAsTooLarge) {
  std::vector<std::string> paths = uploadPaths(1);
  ASSERT_EQ(paths.size(), 1u);
  RawConnection upload(port_);
  upload.send(
      chunkedPost(paths[0], static_cast<size_t>(AssetTransferLimits{}.maxUploadBytes) + (4 << 20)));
  auto refusal = upload.readAnswer(kPatience);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 413) << refusal->body;
  EXPECT_NE(refusal->body.find("\"serverErrorCode\":\"BAD_REQUEST\""), std::string::npos)
      << refusal->body;
  EXPECT_TRUE(upload.closedWithin(kPatience));
  expectNormalRequestAnswered();
}

TEST_F(HostileRequests, FortySlowClientsDoNotKeepANormalRequestWaiting) {
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send("POST /database/1/iCloud.x/devel"));
  }
  for (int round = 0; round < 3; ++round) {
    for (auto& c : slow) ASSERT_TRUE(c->send("o"));
    expectNormalRequestAnswered();
  }
}

// More clients trickling bodies than the server has workers, each in the
// middle of its body while normal requests are answered; then each sends the
// rest and is answered too, so none was cut off meanwhile.
TEST_F(HostileRequests, FortySlowBodiesDoNotKeepANormalRequestWaiting) {
  const std::string body = R"({"records":[{"recordName":"a"}]})";
  const std::string head =
      post(kLookupPath, "Content-Length: " + std::to_string(body.size()) + "\r\n");
  constexpr size_t kSentFirst = 10;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send(head + body.substr(0, kSentFirst)));
  }
  for (size_t at = kSentFirst; at < kSentFirst + 3; ++at) {
    for (auto& c : slow) ASSERT_TRUE(c->send(body.substr(at, 1)));
    expectNormalRequestAnswered();
  }
  for (auto& c : slow) ASSERT_TRUE(c->send(body.substr(kSentFirst + 3)));
  for (auto& c : slow) {
    auto answer = c->readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
}

// Uploads stream on the workers, but more slow uploads than the server has
// workers leave a normal request one; those past their share wait their turn
// and are answered once the earlier ones are done.
TEST_F(HostileRequests, SlowUploadsBeyondTheirShareOfWorkersWaitTheirTurn) {
  constexpr int kUploads = 10;  // more than the server's 8 workers
  std::vector<std::string> paths = uploadPaths(kUploads);
  ASSERT_EQ(paths.size(), static_cast<size_t>(kUploads));
  const std::string file(1000, 'f');
  constexpr size_t kSentFirst = 100;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (const std::string& path : paths) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(
        slow.back()->send(post(path, "Content-Length: " + std::to_string(file.size()) + "\r\n") +
                          file.substr(0, kSentFirst)));
  }
  expectNormalRequestAnswered();
  for (auto& c : slow) ASSERT_TRUE(c->send(file.substr(kSentFirst)));
  for (auto& c : slow) {
    auto answer = c->readAnswer(kPatience);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
}

}  // namespace
}  // namespace ck::server::testing
