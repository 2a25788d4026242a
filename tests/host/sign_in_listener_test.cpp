// The sign-in listener over real sockets, with the service's check scripted:
// a browser's navigation (headers captured once from headless Chromium and
// replayed) signs in; what a page can make the browser send, other paths,
// methods and bodies, oversized heads and slow clients are refused without
// touching the sign-in; two tokens are refused both; the window ends on time
// whatever clients do.
#include "host/sign_in_listener.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <future>

#include "support/raw_connection.h"

namespace ck {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr auto kPatience = 10s;  // far beyond what a correct listener needs
constexpr auto kLong = 60s;      // never reached by a passing test

// Headless Chromium 156 on Linux, following a 303 from a sign-in page to the
// callback: the header lines after Host, as sent.
constexpr const char* kChromiumNavigation =
    "Connection: keep-alive\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "HeadlessChrome/156.0.0.0 Safari/537.36\r\n"
    "Accept: "
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/jxl,image/avif,image/webp,image/"
    "apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7\r\n"
    "Sec-Fetch-Site: none\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-User: ?1\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "sec-ch-ua: \"Not:A-Brand\";v=\"8\", \"Chromium\";v=\"156\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n";
// The same browser on a page of another site that names the callback in an
// <img>, an <iframe> and a fetch(..., {mode: "no-cors"}).
constexpr const char* kChromiumImage =
    "Connection: keep-alive\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "HeadlessChrome/156.0.0.0 Safari/537.36\r\n"
    "sec-ch-ua: \"Not:A-Brand\";v=\"8\", \"Chromium\";v=\"156\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "Accept: image/jxl,image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n"
    "Sec-Fetch-Site: cross-site\r\n"
    "Sec-Fetch-Mode: no-cors\r\n"
    "Sec-Fetch-Dest: image\r\n"
    "Sec-Fetch-Storage-Access: none\r\n"
    "Referer: http://localhost:46179/\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n";
constexpr const char* kChromiumFrame =
    "Connection: keep-alive\r\n"
    "sec-ch-ua: \"Not:A-Brand\";v=\"8\", \"Chromium\";v=\"156\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "HeadlessChrome/156.0.0.0 Safari/537.36\r\n"
    "Accept: "
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/jxl,image/avif,image/webp,image/"
    "apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7\r\n"
    "Sec-Fetch-Site: cross-site\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-Dest: iframe\r\n"
    "Sec-Fetch-Storage-Access: none\r\n"
    "Referer: http://localhost:46179/\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n";
constexpr const char* kChromiumFetch =
    "Connection: keep-alive\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "HeadlessChrome/156.0.0.0 Safari/537.36\r\n"
    "sec-ch-ua: \"Not:A-Brand\";v=\"8\", \"Chromium\";v=\"156\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "Accept: */*\r\n"
    "Sec-Fetch-Site: cross-site\r\n"
    "Sec-Fetch-Mode: no-cors\r\n"
    "Sec-Fetch-Dest: empty\r\n"
    "Referer: http://localhost:46179/\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n";

std::string request(const std::string& line, const std::string& headerLines = "") {
  return line + "\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n";
}

std::string navigation(const std::string& token) {
  return request("GET /?ckWebAuthToken=" + token + " HTTP/1.1", kChromiumNavigation);
}

// The page as the browser shows it: the HTTP library compresses text for a
// client that takes Brotli, as Chromium does.
std::string pageText(const RawConnection::Answer& answer) {
  if (answer.head.find("Content-Encoding: br") == std::string::npos) return answer.body;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t inLeft = answer.body.size();
  const auto* in = reinterpret_cast<const uint8_t*>(answer.body.data());
  std::string text;
  BrotliDecoderResult result;
  do {
    uint8_t buffer[4096];
    size_t outLeft = sizeof buffer;
    uint8_t* out = buffer;
    result = BrotliDecoderDecompressStream(state, &inLeft, &in, &outLeft, &out, nullptr);
    text.append(reinterpret_cast<const char*>(buffer), sizeof buffer - outLeft);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS ? text : "(not Brotli)";
}

// Limits of the listener's kind, with deadlines short enough for a test.
http::FrontLimits testLimits() {
  http::FrontLimits limits = signInFrontLimits();
  limits.headTimeout = 300ms;
  limits.idleTimeout = 300ms;
  limits.maxConnections = 4;
  return limits;
}

// A listener on a free port whose round takes every token, as the user
// "User <token>", and a command that keeps whatever signs in.
class ListenerTest : public ::testing::Test {
 protected:
  void start(SignInClock::duration grace = 50ms, SignInClock::duration window = kLong) {
    round_ = std::make_unique<SignInRound>(
        [](const std::string& token, SignInClock::time_point) -> TokenVerdict {
          return CheckedToken{token + "-next", SignedInUser{"_" + token, "User " + token}};
        },
        SignInClock::now() + window, grace);
    listener_ = std::make_unique<SignInListener>(*round_, testLimits());
    auto bound = listener_->start(0);
    ASSERT_TRUE(std::holds_alternative<uint16_t>(bound));
    port_ = std::get<uint16_t>(bound);
    command_ = std::async(std::launch::async, [this] {
      RoundOutcome outcome = round_->waitForOutcome();
      if (outcome.end == RoundEnd::kSignedIn) round_->settle(true);
      return outcome;
    });
  }
  ~ListenerTest() override {
    listener_.reset();
    if (command_.valid()) command_.wait();
  }

  std::optional<RawConnection::Answer> send(const std::string& bytes) {
    RawConnection connection(port_);
    if (!connection.send(bytes)) return std::nullopt;
    return connection.readAnswer(kPatience);
  }

  std::unique_ptr<SignInRound> round_;
  std::unique_ptr<SignInListener> listener_;
  std::future<RoundOutcome> command_;
  uint16_t port_ = 0;
};

struct RefusedCase {
  const char* name;
  std::string bytes;
  int status;
};

// None of these hands over its token: the browser's navigation that follows
// signs in alone, not as a second token.
TEST_F(ListenerTest, RequestsThatAreNoBrowserNavigationToTheCallbackAreRefused) {
  const RefusedCase cases[] = {
      {"an image", request("GET /?ckWebAuthToken=stranger HTTP/1.1", kChromiumImage), 403},
      {"a frame", request("GET /?ckWebAuthToken=stranger HTTP/1.1", kChromiumFrame), 403},
      {"a fetch", request("GET /?ckWebAuthToken=stranger HTTP/1.1", kChromiumFetch), 403},
      {"a cors fetch",
       request("GET /?ckSession=stranger HTTP/1.1",
               "Sec-Fetch-Mode: cors\r\n"
               "Sec-Fetch-Dest: empty\r\n"),
       403},
      {"another path",
       request("GET /favicon.ico?ckWebAuthToken=stranger HTTP/1.1", kChromiumNavigation), 404},
      {"a POST", request("POST /?ckWebAuthToken=stranger HTTP/1.1", "Content-Length: 0\r\n"), 405},
      {"a PUT", request("PUT /?ckWebAuthToken=stranger HTTP/1.1", "Content-Length: 0\r\n"), 405},
      {"a GET with a body",
       request("GET /?ckWebAuthToken=stranger HTTP/1.1", "Content-Length: 5\r\n") + "hello", 413},
      {"a GET with a 300 MB body",
       request("GET /?ckWebAuthToken=stranger HTTP/1.1", "Content-Length: 300000000\r\n"), 413},
      {"a chunked GET",
       request("GET /?ckWebAuthToken=stranger HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
           "5\r\nhello\r\n0\r\n\r\n",
       413},
      {"a head too large",
       request("GET /?ckWebAuthToken=stranger HTTP/1.1",
               "X-Pad: " + std::string(20'000, 'a') + "\r\n"),
       431},
      {"too many header lines",
       request("GET /?ckWebAuthToken=stranger HTTP/1.1",
               [] {
                 std::string lines;
                 for (int i = 0; i < 60; ++i) lines += "X-" + std::to_string(i) + ": y\r\n";
                 return lines;
               }()),
       431},
      {"a damaged token", navigation("stranger%0A"), 400},
      {"two tokens in one query",
       request("GET /?ckWebAuthToken=stranger&ckSession=other HTTP/1.1", kChromiumNavigation), 400},
      {"no token", request("GET /?other=1 HTTP/1.1", kChromiumNavigation), 400},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    auto refused = send(c.bytes);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, c.status);
    EXPECT_EQ(pageText(*refused).find("stranger"), std::string::npos) << "the page shows the token";

    auto signedIn = send(navigation("browser"));
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 200) << pageText(*signedIn);
    EXPECT_NE(pageText(*signedIn).find("signed in to iCloud as <strong>User browser</strong>"),
              std::string::npos)
        << pageText(*signedIn);
    RoundOutcome outcome = command_.get();
    ASSERT_EQ(outcome.end, RoundEnd::kSignedIn);
    EXPECT_EQ(outcome.account->tokenToKeep, "browser-next");
    listener_.reset();
  }
}

struct NavigationCase {
  const char* name;
  std::string bytes;
  std::string token;  // as the round should get it
  std::string shown;  // how the page names the user
};

TEST_F(ListenerTest, ABrowserNavigationSignsInWithTheTokenAsTheServiceSentIt) {
  const NavigationCase cases[] = {
      {"Chromium, raw Base64", navigation("ab+c/d=="), "ab+c/d==", "User ab+c/d=="},
      {"Chromium, escaped", navigation("ab%2Bc%2Fd%3D%3D"), "ab+c/d==", "User ab+c/d=="},
      {"a browser without Fetch Metadata", request("GET /?ckSession=a+b HTTP/1.1"), "a+b",
       "User a+b"},
      {"a name that holds markup", navigation("%3Cimg%20src=x%3E"), "<img src=x>",
       "User &lt;img src=x&gt;"},
  };
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    auto answer = send(c.bytes);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << pageText(*answer);
    EXPECT_NE(pageText(*answer).find("as <strong>" + c.shown + "</strong>"), std::string::npos)
        << pageText(*answer);
    EXPECT_NE(answer->head.find("Cache-Control: no-store"), std::string::npos);
    EXPECT_NE(answer->head.find("Referrer-Policy: no-referrer"), std::string::npos);
    RoundOutcome outcome = command_.get();
    ASSERT_EQ(outcome.end, RoundEnd::kSignedIn);
    EXPECT_EQ(outcome.account->tokenToKeep, c.token + "-next");
    listener_.reset();
  }
}

TEST_F(ListenerTest, TwoDifferentTokensAreBothRefusedAndAskToSignInAgain) {
  start(kLong);
  RawConnection first(port_);
  ASSERT_TRUE(first.send(navigation("browser")));
  auto second = send(navigation("stranger"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);
  auto firstAnswer = first.readAnswer(kPatience);
  ASSERT_TRUE(firstAnswer);
  EXPECT_EQ(firstAnswer->status, 409);
  for (const auto& body : {pageText(*second), pageText(*firstAnswer)}) {
    EXPECT_NE(body.find("neither was used"), std::string::npos) << body;
    EXPECT_NE(body.find("sign in again from the notes app"), std::string::npos) << body;
  }
  EXPECT_EQ(command_.get().end, RoundEnd::kTwoTokens);
}

TEST_F(ListenerTest, ClientsThatSendNothingOrDawdleAreCutOffAndDoNotKeepTheBrowserOut) {
  start();
  RawConnection silent(port_);
  EXPECT_TRUE(silent.closedWithin(kPatience));
  RawConnection dawdling(port_);
  ASSERT_TRUE(dawdling.send("GET /?ckWebAuthToken=x HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  auto cut = dawdling.readAnswer(kPatience);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 408);

  // More dawdlers than the listener takes connections: the browser waits its
  // turn, but gets it.
  std::vector<std::unique_ptr<RawConnection>> dawdlers;
  for (size_t i = 0; i < testLimits().maxConnections + 2; ++i) {
    dawdlers.push_back(std::make_unique<RawConnection>(port_));
    dawdlers.back()->send("GET / HTTP/1.1\r\n");
  }
  auto answer = send(navigation("browser"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(command_.get().end, RoundEnd::kSignedIn);
}

TEST_F(ListenerTest, TheWindowEndsOnTimeWhateverClientsDo) {
  auto began = SignInClock::now();
  start(kLong, 1s);
  // Every connection taken by a client that never finishes its head, more
  // waiting behind them, and one that sends a token and never reads.
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (size_t i = 0; i < testLimits().maxConnections + 4; ++i) {
    clients.push_back(std::make_unique<RawConnection>(port_));
    clients.back()->send("GET /?ckWebAuthToken=slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX: ");
  }
  EXPECT_EQ(command_.get().end, RoundEnd::kTimedOut);
  listener_.reset();
  EXPECT_LT(SignInClock::now() - began, 1s + kPatience);
}

}  // namespace
}  // namespace ck
