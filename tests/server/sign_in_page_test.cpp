// The sign-in routes over real HTTP on loopback: the page, refusals (wrong
// or missing code, no usable callback) and the redirect that carries a
// token the sessions accept.
#include "server/sign_in_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "server/sign_in_attempts.h"
#include "server_fixture.h"
#include "support/case_name.h"

namespace ck::server {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Runs the sign-in routes on a loopback server, posts codes to them and inspects the page, the
// refusal or the redirect that comes back. SignInServer holds the clock, the sessions and the HTTP
// server together, so a test can take the token out of a redirect and hand it to the same sessions
// that issued it. Time moves for the sessions and the waits only when a test advances the manual
// clock, which makes expiry and Retry-After exact without sleeping. Tests use httplib's client
// where decoded headers will do and rawPost where the bytes of Location matter.
const std::string kCode = "0123456789abcdef-right-code";
// Nothing needs to listen here: the clients do not follow redirects, so the URL is only compared
// as text.
const std::string kCallback = "http://127.0.0.1:9/signed-in";
const std::string kFormType = "application/x-www-form-urlencoded";

// The routes on a server of their own, on a free loopback port.
class SignInServer {
 public:
  // Tokens last 30 minutes, or 14 days when the user stays signed in. kPreviousStaysValid lets a
  // test rotate the same token twice. Routes are added before the server listens, so no request
  // can arrive ahead of them.
  explicit SignInServer(SignInSettings settings)
      : sessions(clock, TokenLifetimes{minutes(30), std::chrono::hours(24 * 14)},
                 TokenRotation::kPreviousStaysValid) {
    addSignInRoutes(server_, sessions, std::move(settings), clock);
    // Gives the port the system picked, or -1 on failure; the wait below then ends at once instead
    // of spinning forever.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until stop(), so it needs a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would leave it running for good.
    while (port_ > 0 && !server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes the listening call return, and only then can join() finish. Destroying a thread
  // that is still joinable would terminate the process.
  ~SignInServer() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  // Each call makes a new client, hence a new connection. Redirects are not followed, so that a
  // test sees the 303 itself.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_follow_location(false);
    return c;
  }

  // Declared before sessions, which is constructed from it; members are initialized in this order
  // and destroyed in reverse.
  testing::ManualClock clock;
  WebAuthSessions sessions;

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

// An empty callback stands for none configured. The form of the token keeps its default, which
// tests calling tokenIn without a form expect to be unencoded.
SignInSettings settings(std::string callback = kCallback, std::string code = kCode) {
  return SignInSettings{std::move(callback), std::move(code)};
}

TEST(SignInPage, IsASelfContainedFormForTheCode) {
  SignInServer s(settings());
  httplib::Result res = s.client().Get("/signin");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = res->body;
  // The action and the field names must match what the tests post: /signin, code and keep.
  for (const char* part :
       {"<form method=\"post\" action=\"/signin\">", "name=\"code\" type=\"password\"",
        "name=\"keep\" type=\"checkbox\"", "Keep me signed in", "<button type=\"submit\">Sign In"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // Any of these would make the browser fetch something besides the page or run a script.
  for (const char* external : {"src=", "href=", "<script", "<link", "url("})
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  // The option's name serves as the mark of the warning, which must be absent when a callback is
  // set.
  EXPECT_EQ(page.find("--sign-in-callback"), std::string::npos);
}

TEST(SignInPage, WarnsWhenThereIsNoCallback) {
  SignInServer s(settings(""));
  httplib::Result res = s.client().Get("/signin");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("--sign-in-callback"), std::string::npos);
}

struct Refusal {
  std::string name;
  SignInSettings settings;
  std::string path;
  std::string contentType;
  std::string body;
  int status;
  std::string message;  // part of the page that explains the refusal
};

class SignInRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SignInRefusal, AnswersThePageAgainWithoutRedirecting) {
  const Refusal& r = GetParam();
  SignInServer s(r.settings);
  httplib::Result res = s.client().Post(r.path, r.body, r.contentType);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, r.status);
  EXPECT_FALSE(res->has_header("Location"));
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->body.find(r.message), std::string::npos) << res->body;
  // The code field is still on the page, so the user can try again from the refusal.
  EXPECT_NE(res->body.find("type=\"password\""), std::string::npos);
}

const std::string kWrong = "not right";
const std::string kNoCallback = "--sign-in-callback";

// The code is judged before the callback: a wrong code without a callback is 401, and only the
// right code gets the 400 that tells of the callback. The code counts only when it appears once,
// in a form body; given twice, in the URL or as JSON it is refused even though the right value is
// there. An empty configured code matches nothing, not even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInRefusal,
    ::testing::ValuesIn(std::vector<Refusal>{
        {"wrong code", settings(), "/signin", kFormType, "code=wrong&keep=on", 401, kWrong},
        {"code with a byte more", settings(), "/signin", kFormType, "code=" + kCode + "x", 401,
         kWrong},
        {"no code", settings(), "/signin", kFormType, "keep=on", 401, kWrong},
        {"empty code against an empty one", settings(kCallback, ""), "/signin", kFormType,
         "code=", 401, kWrong},
        {"code given twice", settings(), "/signin", kFormType, "code=wrong&code=" + kCode, 401,
         kWrong},
        {"code only in the URL", settings(), "/signin?code=" + kCode, kFormType, "", 401, kWrong},
        {"code as JSON", settings(), "/signin", "application/json", "{\"code\":\"" + kCode + "\"}",
         401, kWrong},
        {"wrong code and no callback", settings(""), "/signin", kFormType, "code=wrong", 401,
         kWrong},
        {"no callback", settings(""), "/signin", kFormType, "code=" + kCode, 400, kNoCallback},
        {"unusable callback", settings("javascript:alert(1)"), "/signin", kFormType,
         "code=" + kCode, 400, kNoCallback},
    }),
    ck::testing::CaseName());

// A form larger than any of ours, with a length or chunked, is refused before
// it is read whole, and spends none of the client's tries.
TEST(SignInPage, AFormOverItsLimitIsRefusedAndIsNoAttempt) {
  SignInServer s(settings());
  httplib::Client c = s.client();
  // Over the limit by the five bytes of "code=".
  const std::string oversized = "code=" + std::string(kMaxSignInFormBytes, 'x');
  httplib::Result withLength = c.Post("/signin", oversized, kFormType);
  httplib::Result chunked = c.Post(
      "/signin",
      [&](size_t offset, httplib::DataSink& sink) {
        // Sends at most 1000 bytes a call, so 2500 bytes would go as 1000, 1000 and 500. done()
        // must follow the last piece, as it ends the chunked body.
        size_t piece = std::min<size_t>(1000, oversized.size() - offset);
        sink.write(oversized.data() + offset, piece);
        if (offset + piece == oversized.size()) sink.done();
        return true;
      },
      kFormType);
  // Pointers, because a Result cannot be copied into the list.
  for (const httplib::Result* res : {&withLength, &chunked}) {
    ASSERT_TRUE(*res) << httplib::to_string(res->error());
    EXPECT_EQ((*res)->status, 413);
    EXPECT_NE((*res)->body.find("\"serverErrorCode\":\"BAD_REQUEST\""), std::string::npos)
        << (*res)->body;
  }
  // Had they counted as wrong codes, the right one would have to wait (429).
  httplib::Result right = c.Post("/signin", "code=" + kCode, kFormType);
  ASSERT_TRUE(right) << httplib::to_string(right.error());
  EXPECT_EQ(right->status, 303);
}

// The answer to a form POST as it is on the wire: httplib's client
// percent-decodes header values, which would hide how Location is encoded.
struct RawAnswer {
  // Stays 0 when the answer does not begin with an HTTP/1.1 status line.
  int status = 0;
  std::string head;
  std::string location;
  std::string body;
};

// Connection: close in the request is what ends the receive loop: the server closes after its
// answer and recv() returns 0. A failed connection or send leaves the answer empty, which the
// check for the end of the head then reports.
RawAnswer rawPost(int port, const std::string& body) {
  std::string request =
      "POST /signin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: " +
      kFormType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // MSG_NOSIGNAL turns a connection closed by the other side into an error return instead of a
  // SIGPIPE that would kill the test program. The request is small enough to expect one send() to
  // take it whole.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);

  RawAnswer raw;
  size_t headEnd = answer.find("\r\n\r\n");
  EXPECT_NE(headEnd, std::string::npos) << answer;
  // ASSERT cannot be used in a function that returns a value, so the early return is written out.
  if (headEnd == std::string::npos) return raw;
  // Keeps the line break after the last header, so that a search for "\r\nName: value\r\n" finds
  // that header too.
  std::string& head = raw.head = answer.substr(0, headEnd + 2);
  raw.body = answer.substr(headEnd + 4);
  // In "HTTP/1.1 303 See Other" the status is the three characters from index 9.
  if (head.rfind("HTTP/1.1 ", 0) == 0) raw.status = std::stoi(head.substr(9, 3));
  size_t location = head.find("\r\nLocation: ");
  if (location != std::string::npos) {
    // 12 is the length of "\r\nLocation: ", line break and space included.
    size_t start = location + 12;
    raw.location = head.substr(start, head.find("\r\n", start) - start);
  }
  return raw;
}

// The token the redirect carries, read as a client of its form must read it:
// unencoded, as it stands ("+" and all); encoded, by a query parser.
std::string tokenIn(const std::string& location, const std::string& prefix,
                    CallbackTokenForm form = CallbackTokenForm::kUnencoded) {
  EXPECT_EQ(location.rfind(prefix, 0), 0u) << location;
  // The check above reports the mismatch but does not stop; the empty string lets the caller's own
  // check fail.
  if (location.rfind(prefix, 0) != 0) return "";
  std::string value = location.substr(prefix.size());
  // Base64 has no "%", so finding one would mean the token had been encoded after all.
  if (form == CallbackTokenForm::kUnencoded) {
    EXPECT_EQ(value.find('%'), std::string::npos) << value;
    return value;
  }
  EXPECT_EQ(value.find_first_of("+/="), std::string::npos) << value;
  return httplib::detail::decode_url(value, true);
}

struct Success {
  std::string name;
  // Appended to the form body right after the code, so it brings its own "&".
  std::string keepField;
  bool keptSignedIn;
};

class SignInSuccess : public ::testing::TestWithParam<Success> {};

TEST_P(SignInSuccess, RedirectsToTheCallbackWithAValidToken) {
  SignInServer s(settings());
  RawAnswer res = rawPost(s.port(), "code=" + kCode + GetParam().keepField);
  EXPECT_EQ(res.status, 303);
  EXPECT_NE(res.head.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << res.head;
  std::string token = tokenIn(res.location, kCallback + "?ckWebAuthToken=");
  ASSERT_FALSE(token.empty());
  // The token travels in Location alone; the body must not repeat it.
  EXPECT_EQ(res.body.find(token), std::string::npos);

  // One second before the 30 minutes are up either kind of token is accepted; at exactly 30
  // minutes only one kept signed in still is.
  s.clock.advance(minutes(30) - seconds(1));
  EXPECT_TRUE(s.sessions.rotate(token).has_value());
  s.clock.advance(seconds(1));
  EXPECT_EQ(s.sessions.rotate(token).has_value(), GetParam().keptSignedIn);
}

// The field must have a value to count: "keep=" is treated like no field at all.
INSTANTIATE_TEST_SUITE_P(Cases, SignInSuccess,
                         ::testing::ValuesIn(std::vector<Success>{
                             {"not kept", "", false},
                             {"kept", "&keep=on", true},
                             {"keep field empty", "&keep=", false},
                         }),
                         ck::testing::CaseName());

TEST(SignInSuccess, AddsTheTokenToACallbackQuery) {
  // The %2B already in the callback must come through as it is, neither decoded nor encoded a
  // second time.
  SignInServer s(settings(kCallback + "?state=a%2Bb"));
  RawAnswer res = rawPost(s.port(), "code=" + kCode);
  EXPECT_EQ(res.status, 303);
  std::string token = tokenIn(res.location, kCallback + "?state=a%2Bb&ckWebAuthToken=");
  EXPECT_TRUE(s.sessions.rotate(token).has_value());
}

// Tokens are random: sign in until both "+" and "/" have made the trip
// ("=" ends every token); the odds of 64 tries missing one are nil. In each
// form, what the redirect carries is a token the sessions take.
class EveryBase64Character : public ::testing::TestWithParam<CallbackTokenForm> {};

TEST_P(EveryBase64Character, SurvivesTheRedirect) {
  SignInSettings inForm = settings();
  inForm.tokenForm = GetParam();
  SignInServer s(inForm);
  std::string seen;
  auto seenBoth = [&seen] {
    return seen.find('+') != std::string::npos && seen.find('/') != std::string::npos;
  };
  // Stops as soon as both characters have been seen, usually long before 64 sign-ins.
  for (int attempt = 0; attempt < 64 && !seenBoth(); ++attempt) {
    std::string token = tokenIn(rawPost(s.port(), "code=" + kCode).location,
                                kCallback + "?ckWebAuthToken=", GetParam());
    ASSERT_TRUE(s.sessions.rotate(token).has_value()) << token;
    seen += token;
  }
  EXPECT_TRUE(seenBoth()) << seen;
  EXPECT_NE(seen.find('='), std::string::npos);
}

// With an empty prefix, the tests are named by suite and form alone. The generator may return only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, EveryBase64Character,
                         ::testing::Values(CallbackTokenForm::kUnencoded,
                                           CallbackTokenForm::kPercentEncoded),
                         [](const ::testing::TestParamInfo<CallbackTokenForm>& row) {
                           return row.param == CallbackTokenForm::kUnencoded ? "Unencoded"
                                                                             : "PercentEncoded";
                         });

TEST(SignInPage, WrongCodesMakeTheClientWaitLongerEachTimeAndThenLockItOut) {
  SignInServer s(settings());
  // Each try uses a new connection, so the count of wrong codes has to outlast the connection it
  // came on.
  auto post = [&](const std::string& code) {
    return s.client().Post("/signin", "code=" + code, kFormType);
  };
  // Stops one short of the limit; the wrong code that reaches it is posted after the loop.
  for (int wrong = 1; wrong < SignInAttempts::kMaxWrongCodes; ++wrong) {
    SCOPED_TRACE(wrong);
    auto refused = post("wrong");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // Not even the right code is looked at before the wait is over.
    auto early = post(kCode);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 429);
    // The wait doubles from one second and is capped at 60: 1, 2, 4, 8, 16, 32, then 60 in place
    // of 64. Advancing by exactly this much must be enough, or the next wrong code would get 429
    // instead of 401.
    int wait = std::min(1 << (wrong - 1), 60);
    EXPECT_EQ(early->get_header_value("Retry-After"), std::to_string(wait));
    s.clock.advance(seconds(wait));
  }
  // The code that reaches the limit is itself still answered 401; the lockout shows from the next
  // request on, even with the right code.
  EXPECT_EQ(post("wrong")->status, 401);
  auto locked = post(kCode);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->status, 403);
  // Unlike the waits, the lockout does not run out: a day later the right code is still refused.
  s.clock.advance(std::chrono::hours(24));
  EXPECT_EQ(post(kCode)->status, 403);
}

TEST(SignInPage, TheRightCodeClearsTheClientsWrongOnes) {
  SignInServer s(settings());
  auto post = [&](const std::string& code) {
    return s.client().Post("/signin", "code=" + code, kFormType);
  };
  for (int wrong = 1; wrong < SignInAttempts::kMaxWrongCodes; ++wrong) {
    EXPECT_EQ(post("wrong")->status, 401);
    // Long enough for any of the waits, so each post is judged on its code.
    s.clock.advance(SignInAttempts::kLongestWait);
  }
  EXPECT_EQ(post(kCode)->status, 303);
  // Had the earlier wrong codes still counted, this one would have reached the limit and the next
  // answer would be 403. Instead the wait starts over at one second.
  EXPECT_EQ(post("wrong")->status, 401);
  auto early = post(kCode);
  EXPECT_EQ(early->status, 429);
  EXPECT_EQ(early->get_header_value("Retry-After"), "1");
}

TEST(SignInAttempts, WrongCodesFromManyAddressesLockEveryoneOut) {
  testing::ManualClock clock;
  SignInAttempts attempts(clock);
  for (int i = 0; i < SignInAttempts::kMaxWrongCodesInAll; ++i) {
    std::string address = "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    // No new address may be refused before the total is reached, so this also catches a lockout
    // that comes too early.
    ASSERT_FALSE(attempts.refusal(address)) << address;
    attempts.wrongCode(address);
  }
  // This address is outside the range used above and has sent no code, yet it is refused.
  auto refusal = attempts.refusal("127.1.1.1");
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->lockedOut);
}

}  // namespace
}  // namespace ck::server
