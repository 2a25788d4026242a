/*
 * Runs a LocalCloudServer on a thread of its own and turns each HTTP exchange with it into an
 * Answer. startServer() must come before any request, since the port is known only from the
 * running server's base URL. call() builds on callWithQuery(), which builds on request(); the
 * token from each answer flows back through token_ into the next call().
 */
#include "server_fixture.h"

#include "base/json_parse.h"
#include "cloud/web/percent_encoding.h"

namespace ck::server::testing {

std::string Answer::textAt(const std::string& key) const {
  if (!body) return "";
  const Value* v = body->find(key);
  return v && v->isString() ? v->asString() : "";
}

std::string queryEscaped(const std::string& text) { return cloud::web::percentEncoded(text); }

// Stopping here also covers a test that ended early on an ASSERT; destroying a std::thread that is
// still joinable would terminate the process.
ServerFixture::~ServerFixture() { stopServer(); }

ServerOptions ServerFixture::options() const {
  ServerOptions o;
  o.storeDirectory = store_;
  // Port 0 lets the system pick a free port, so tests can run side by side.
  o.port = 0;
  o.apiToken = kApiToken;
  o.signInCode = kSignInCode;
  o.userToken = kUserToken;
  o.faultPlanPath = dir_.file("faults.json");
  return o;
}

void ServerFixture::startServer(ServerOptions o) {
  server_ = std::make_unique<LocalCloudServer>(std::move(o), clock_);
  std::optional<std::string> error = server_->start();
  ASSERT_FALSE(error) << *error;
  serving_ = std::thread([this] { server_->serve(); });
  // stop() must find the server running, or serve() would never return.
  while (!server_->serving()) std::this_thread::yield();
}

void ServerFixture::stopServer() {
  if (!server_) return;
  // The order matters: stop() makes serve() return, join() waits for that, and only then may the
  // server that the thread uses be destroyed.
  server_->stop();
  if (serving_.joinable()) serving_.join();
  server_.reset();
}

std::string ServerFixture::databasePath(const std::string& op, const std::string& environment,
                                        const std::string& database) const {
  return "/database/1/" + container_ + "/" + environment + "/" + database + "/" + op;
}

Answer ServerFixture::call(const std::string& method, const std::string& op,
                           const std::string& body, const std::string& environment,
                           const std::string& database) {
  std::string query =
      "ckAPIToken=" + queryEscaped(kApiToken) + "&ckWebAuthToken=" + queryEscaped(token_);
  Answer answer = callWithQuery(method, databasePath(op, environment, database), query, body);
  // A refused answer carries no token, and the one in use is then kept.
  if (answer.token) token_ = *answer.token;
  return answer;
}

Answer ServerFixture::callWithQuery(const std::string& method, const std::string& path,
                                    const std::string& query, const std::string& body) {
  return request(method, path + "?" + query, body);
}

Answer ServerFixture::request(const std::string& method, const std::string& pathOrURL,
                              const std::string& body, const std::string& contentType) {
  std::string base = server_->baseURL();
  std::string path = pathOrURL;
  // Absolute URLs, such as a redirectURL, are cut down to their path, because the client is
  // already bound to the server's base.
  if (path.rfind("http://", 0) == 0) {
    EXPECT_EQ(path.rfind(base, 0), 0u) << path << " is not on " << base;
    path = path.substr(base.size());
  }
  httplib::Client client(base);
  client.set_read_timeout(std::chrono::seconds(60));
  // Any method other than "GET" is sent as a POST.
  httplib::Result result = method == "GET" ? client.Get(path.c_str())
                                           : client.Post(path.c_str(), body, contentType.c_str());
  Answer answer;
  // Without a result the Answer keeps its defaults: arrived false and status 0.
  if (!result) return answer;
  answer.arrived = true;
  answer.status = result->status;
  answer.text = result->body;
  std::string text = result->body;
  JsonObjectParser parser;
  answer.body = parser.parseObject(text);
  if (result->has_header("X-Apple-CloudKit-Web-Auth-Token"))
    answer.token = result->get_header_value("X-Apple-CloudKit-Web-Auth-Token");
  return answer;
}

}  // namespace ck::server::testing
