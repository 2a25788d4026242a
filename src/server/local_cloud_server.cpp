#include "server/local_cloud_server.h"

#include <httplib.h>

#include "cloud/local/local_backend.h"
#include "server/asset_transfers.h"
#include "server/database_routes.h"
#include "server/http_answers.h"
#include "server/secret_token.h"
#include "server/sign_in_page.h"
#include "server/web_auth.h"
#include "server/wire_store.h"

namespace ck::server {
namespace {

// The one user this server knows, named in created and modified.
constexpr const char* kUserRecordName = "_localCloudUser";

// The server lives long and pages through its store for every client: its
// reads go through a memory map rather than a copy per page read.
constexpr int64_t kMappedStoreBytes = int64_t{1} << 30;

// Upload URLs, sign-in redirects and download links must name a host that a
// client can reach; an address that means "every interface" is not one.
std::string reachableHost(const std::string& bindAddress) {
  if (bindAddress == "0.0.0.0") return "127.0.0.1";
  if (bindAddress == "::") return "[::1]";
  if (bindAddress.find(':') != std::string::npos) return "[" + bindAddress + "]";
  return bindAddress;
}

cloud::local::LocalCloudOptions backendOptions(const ServerOptions& options) {
  cloud::local::LocalCloudOptions local;
  local.storeDirectory = options.storeDirectory;
  local.faultPlanPath = options.faultPlanPath;
  local.mappedStoreBytes = kMappedStoreBytes;
  return local;
}

}  // namespace

struct LocalCloudServer::Parts {
  Parts(ServerOptions o, const Clock& c)
      : options(std::move(o)),
        clock(c),
        apiToken(options.apiToken ? *options.apiToken : newSecretHex()),
        signInCode(options.signInCode ? *options.signInCode : newSecretHex()),
        backend(backendOptions(options)),
        sessions(clock, options.lifetimes, options.rotation) {}

  ServerOptions options;
  const Clock& clock;
  const std::string apiToken;
  const std::string signInCode;
  std::string baseURL;
  cloud::local::LocalBackend backend;
  WebAuthSessions sessions;
  // Made once the address is bound: their URLs name it.
  std::unique_ptr<AssetTransfers> transfers;
  std::unique_ptr<WireStore> store;
  std::unique_ptr<DatabaseRouteServices> services;
  httplib::Server http;
};

LocalCloudServer::LocalCloudServer(ServerOptions options, const Clock& clock)
    : parts_(std::make_unique<Parts>(std::move(options), clock)) {}

LocalCloudServer::~LocalCloudServer() { stop(); }

std::optional<std::string> LocalCloudServer::start() {
  Parts& p = *parts_;
  std::optional<cloud::RecordSchema> schema;
  if (p.options.schemaPath) {
    auto read = cloud::readRecordSchemaFile(*p.options.schemaPath);
    if (auto* problem = std::get_if<std::string>(&read)) return "unusable schema file " + *problem;
    schema = std::get<cloud::RecordSchema>(std::move(read));
  }
  try {
    p.backend.store().connect();
  } catch (const std::exception& e) {
    return std::string("cannot open the store ") + p.options.storeDirectory + ": " + e.what();
  }
  int port = p.options.port;
  if (port == 0) {
    port = p.http.bind_to_any_port(p.options.bindAddress);
    if (port <= 0) return "cannot listen on " + p.options.bindAddress;
  } else if (!p.http.bind_to_port(p.options.bindAddress, port)) {
    return "cannot listen on " + p.options.bindAddress + " port " + std::to_string(port);
  }
  p.baseURL = "http://" + reachableHost(p.options.bindAddress) + ":" + std::to_string(port);
  if (p.options.userToken) p.sessions.admit(*p.options.userToken, SessionLength::kKeptSignedIn);

  try {
    p.transfers =
        std::make_unique<AssetTransfers>(p.options.storeDirectory + "/uploads",
                                         p.backend.store().assetDirectory(), p.baseURL, p.clock);
  } catch (const std::exception& e) {
    return std::string("cannot prepare the upload directory: ") + e.what();
  }
  p.store = std::make_unique<WireStore>(p.backend, *p.transfers, *p.transfers, kUserRecordName,
                                        std::move(schema));
  p.services.reset(new DatabaseRouteServices{*p.store,
                                             *p.transfers,
                                             p.sessions,
                                             p.apiToken,
                                             p.baseURL + kSignInPath,
                                             p.options.faultPlanPath,
                                             kUserRecordName,
                                             {}});
  addDatabaseRoutes(p.http, *p.services);
  addSignInRoutes(p.http, p.sessions, SignInSettings{p.options.signInCallback, p.signInCode});
  p.transfers->addRoutes(p.http);
  // No body is larger than a database route takes; the library refuses
  // larger ones before any handler runs, so none is buffered whole.
  p.http.set_payload_max_length(kMaxJsonBodyBytes);
  // Answers go out as soon as they are written, not after the client's
  // delayed acknowledgement of the previous segment.
  p.http.set_tcp_nodelay(true);
  p.http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only answers that have no body of their own: paths outside the routes
    // and bodies over the limit.
    if (!res.body.empty()) return;
    if (res.status == 404) answerError(res, serverError("NOT_FOUND", "no such path"));
    if (res.status == 413) answerError(res, badRequest("the request body is too large"));
  });
  return std::nullopt;
}

const std::string& LocalCloudServer::baseURL() const { return parts_->baseURL; }
const std::string& LocalCloudServer::apiToken() const { return parts_->apiToken; }
const std::string& LocalCloudServer::signInCode() const { return parts_->signInCode; }

void LocalCloudServer::serve() { parts_->http.listen_after_bind(); }

bool LocalCloudServer::serving() const { return parts_->http.is_running(); }

void LocalCloudServer::stop() { parts_->http.stop(); }

}  // namespace ck::server
