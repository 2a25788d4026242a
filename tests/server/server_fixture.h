// A local-cloud-server in this process, on a free loopback port over a store
// of the test's own, with a clock the test moves, and a client that calls its
// routes the way the web backend does.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/value.h"
#include "server/clock.h"
#include "server/local_cloud_server.h"
#include "support/temp_dir.h"

namespace ck::server::testing {

// Starts at a fixed instant; only the test moves it.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(nanos_.load())); }
  void advance(std::chrono::nanoseconds by) { nanos_ += by.count(); }

 private:
  std::atomic<int64_t> nanos_{std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 56)).count()};
};

// One answer as the client saw it.
struct Answer {
  bool arrived = false;  // false: the connection failed or closed mid-answer
  int status = 0;
  std::string text;
  std::optional<Map> body;           // when the text is a JSON object
  std::optional<std::string> token;  // the X-Apple-CloudKit-Web-Auth-Token header

  // The text of `key` in the body, or "" when there is none.
  std::string textAt(const std::string& key) const;
};

// `text` percent-encoded for a query value.
std::string queryEscaped(const std::string& text);

class ServerFixture : public ::testing::Test {
 protected:
  static constexpr const char* kApiToken = "test-api-token";
  static constexpr const char* kSignInCode = "test-sign-in-code";
  static constexpr const char* kUserToken = "test+user/token=";

  ~ServerFixture() override;

  // Options of a server on a free port over this test's store, admitting kUserToken.
  ServerOptions options() const;
  void startServer(ServerOptions options);
  void startServer() { startServer(options()); }
  void stopServer();

  // Calls a database route as the web backend would: the API token and the
  // latest web auth token in the query. The token answered replaces it.
  Answer call(const std::string& method, const std::string& op, const std::string& body = "",
              const std::string& environment = "development",
              const std::string& database = "private");
  // The same with query parameters of the test's choosing.
  Answer callWithQuery(const std::string& method, const std::string& path, const std::string& query,
                       const std::string& body = "");
  // A plain request to the server, or to any absolute URL it handed out.
  Answer request(const std::string& method, const std::string& pathOrURL,
                 const std::string& body = "", const std::string& contentType = "application/json");

  std::string databasePath(const std::string& op, const std::string& environment,
                           const std::string& database) const;

  ck::testing::TempDir dir_;
  std::string store_ = dir_.path() + "/store";
  ManualClock clock_;
  std::string token_ = kUserToken;  // the latest web auth token
  std::string container_ = "iCloud.test.server";
  std::unique_ptr<LocalCloudServer> server_;

 private:
  std::thread serving_;
};

}  // namespace ck::server::testing
