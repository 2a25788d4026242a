// Transfers that end without a described answer: a bare status, a dropped
// connection, a port nobody listens on, a server that never answers, and an
// address the client refuses to contact.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

using namespace std::chrono_literals;

// A loopback TCP socket bound to a free port; listening on request.
class LoopbackSocket {
 public:
  LoopbackSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Connections complete in the kernel's backlog but are never accepted, so
  // a request sent on one is never answered.
  bool listen() { return ::listen(fd_, 8) == 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sets an environment variable for the scope, as the proxy settings are
// read from there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class WebTransportTest : public WebSessionFixture {
 protected:
  void SetUp() override { keeper_.token = kUserToken; }

  Error errorOfCallTo(const std::string& baseURL, HttpClient& client) {
    WebServiceAddress a = {baseURL, container_, "development", kApiToken};
    WebSession session(a, keeper_, client);
    return errorOf(session.call(HttpMethod::kGet, "users/current"));
  }
};

TEST_F(WebTransportTest, ABareStatusOrADroppedConnectionBecomesAServiceError) {
  startServer();
  struct Case {
    const char* name;
    const char* faults;
    int64_t code;
  };
  const Case cases[] = {
      {"bare 502", R"({"rules": [{"op": "fetchChanges", "httpStatus": 502}]})",
       kServiceUnavailable},
      {"bare 404", R"({"rules": [{"op": "fetchChanges", "httpStatus": 404}]})",
       kServerRejectedRequest},
      {"dropped mid-answer", R"({"rules": [{"op": "fetchChanges", "drop": true}]})",
       kNetworkFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFaults(c.faults);
    size_t tokensBefore = keeper_.given.size();
    Map changes{{"zones", List{Value(Map{{"zoneID", Map{{"zoneName", "Notes"}}}})}}};
    Error error = errorOf(session().call(HttpMethod::kPost, "changes/zone", changes));
    EXPECT_EQ(error.domain, kErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.localizedDescription;
    // The headers arrived before the body failed: the new token is kept.
    EXPECT_EQ(keeper_.given.size(), tokensBefore + 1);
    expectNoSecretIn(error);
  }
  // The session goes on with the kept token once the faults are gone.
  writeFaults("{}");
  objectOf(session().call(HttpMethod::kGet, "users/current"));
}

TEST_F(WebTransportTest, APortNobodyListensOnIsUnreachable) {
  std::string url;
  {
    LoopbackSocket closed;  // bound, then closed: nothing listens there
    url = closed.url();
  }
  Error error = errorOfCallTo(url, client_);
  EXPECT_EQ(error.code, kNetworkUnavailable) << error.localizedDescription;
  expectNoSecretIn(error);
}

TEST_F(WebTransportTest, AServerThatNeverAnswersTimesOutAsANetworkFailure) {
  LoopbackSocket silent;
  ASSERT_TRUE(silent.listen());
  CurlSettings quick;
  quick.stallTimeout = 1s;
  CurlHttpClient client(quick);
  auto started = std::chrono::steady_clock::now();
  Error error = errorOfCallTo(silent.url(), client);
  EXPECT_EQ(error.code, kNetworkFailure) << error.localizedDescription;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  expectNoSecretIn(error);
}

TEST_F(WebTransportTest, PlainHttpOffThisMachineIsNeverContacted) {
  // Refused before any lookup or connection, which would end in another
  // error (3 for a name that does not resolve or a host that does not answer).
  for (const char* base :
       {"http://api.example.com", "http://10.1.2.3:8472", "http://127.0.0.1@api.example.com"}) {
    SCOPED_TRACE(base);
    Error error = errorOfCallTo(base, client_);
    EXPECT_EQ(error.code, kInternalError) << error.localizedDescription;
    EXPECT_NE(error.localizedDescription.find("Refused"), std::string::npos)
        << error.localizedDescription;
    expectNoSecretIn(error);
  }
}

TEST_F(WebTransportTest, TheEnvironmentsProxyCarriesRemoteCallsButNeverLoopbackOnes) {
  startServer();
  LoopbackSocket proxy;  // accepts connections and never answers
  ASSERT_TRUE(proxy.listen());
  ScopedVariable http("http_proxy", proxy.url());
  ScopedVariable https("https_proxy", proxy.url());
  ScopedVariable lower("no_proxy", "");
  ScopedVariable upper("NO_PROXY", "");
  CurlSettings quick;
  quick.connectTimeout = 1s;
  quick.stallTimeout = 1s;
  CurlHttpClient client(quick);

  // Loopback goes straight to the server: the query's tokens stay here.
  WebSession local(address(), keeper_, client);
  objectOf(local.call(HttpMethod::kGet, "users/current"));

  // A host that cannot resolve is left to the proxy, which never answers:
  // without the proxy the lookup would fail at once (3).
  Error error = errorOfCallTo("https://api.example.invalid", client);
  EXPECT_EQ(error.code, kNetworkFailure) << error.localizedDescription;
  expectNoSecretIn(error);
}

}  // namespace
}  // namespace ck::cloud::web::testing
