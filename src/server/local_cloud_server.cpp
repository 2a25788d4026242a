#include "server/local_cloud_server.h"

#include <httplib.h>

#include "cloud/local/local_backend.h"
#include "http/http_front.h"
#include "server/asset_transfers.h"
#include "server/database_routes.h"
#include "server/http_answers.h"
#include "server/secret_token.h"
#include "server/session_store.h"
#include "server/sign_in_page.h"
#include "server/web_auth.h"
#include "server/wire_store.h"

namespace ck::server {
namespace {

using http::FrontLimits;
using http::FrontPolicy;
using http::HttpFront;

// The one user this server knows, named in created and modified.
constexpr const char* kUserRecordName = "_localCloudUser";

// Beside the store's database: the digests and expiries of live web auth tokens.
constexpr const char* kSessionsFileName = "web-auth-sessions.sqlite3";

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

// The largest body each route takes: a database request as the web backend
// sends it at its largest, an asset file at the service's ceiling (streamed to
// disk), the sign-in form; nothing else carries one.
size_t maxBodyOf(std::string_view method, std::string_view path) {
  if (method != "POST") return 0;
  auto under = [&](std::string_view prefix) { return path.rfind(prefix, 0) == 0; };
  if (under("/database/")) return kMaxJsonBodyBytes;
  if (under("/upload/")) return static_cast<size_t>(AssetTransferLimits{}.maxUploadBytes);
  if (path == kSignInPath) return kMaxSignInFormBytes;
  return 0;
}

// The database routes and the sign-in form parse their bodies in memory: the
// front gathers those whole before a worker answers, so that a slow client
// holds no worker. An upload is streamed to its file by the worker.
bool gathersBodyOf(std::string_view method, std::string_view path) {
  return method == "POST" && (path.rfind("/database/", 0) == 0 || path == kSignInPath);
}

FrontPolicy frontPolicy() {
  FrontPolicy policy;
  policy.maxBody = maxBodyOf;
  policy.gathersBody = gathersBodyOf;
  // The front's own refusals carry the service's error body too.
  policy.refusal = [](int status, const std::string& reason) {
    cloud::web::ServerError error = badRequest(reason);
    error.httpStatus = status;
    return std::pair<std::string, std::string>(kJsonContentType, errorBodyText(error));
  };
  return policy;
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
        http(FrontLimits{}, frontPolicy()) {}

  ServerOptions options;
  const Clock& clock;
  const std::string apiToken;
  const std::string signInCode;
  std::string baseURL;
  cloud::local::LocalBackend backend;
  // Made once the store is known to open: the sessions are kept beside it.
  std::unique_ptr<SqliteSessionStore> keptSessions;
  std::unique_ptr<WebAuthSessions> sessions;
  // Made once the address is bound: their URLs name it.
  std::unique_ptr<AssetTransfers> transfers;
  std::unique_ptr<WireStore> store;
  std::unique_ptr<DatabaseRouteServices> services;
  HttpFront http;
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
  try {
    p.keptSessions =
        std::make_unique<SqliteSessionStore>(p.options.storeDirectory + "/" + kSessionsFileName);
    p.sessions = std::make_unique<WebAuthSessions>(p.clock, p.options.lifetimes, p.options.rotation,
                                                   *p.keptSessions);
  } catch (const std::exception& e) {
    return std::string(
               "cannot keep the web auth sessions (remove the file to sign everyone "
               "out and start afresh): ") +
           e.what();
  }
  auto bound = p.http.bind(p.options.bindAddress, p.options.port);
  if (const auto* why = std::get_if<std::string>(&bound))
    return "cannot listen on " + p.options.bindAddress + " port " + std::to_string(p.options.port) +
           ": " + *why;
  int port = std::get<int>(bound);
  p.baseURL = "http://" + reachableHost(p.options.bindAddress) + ":" + std::to_string(port);
  if (p.options.userToken) p.sessions->admit(*p.options.userToken, SessionLength::kKeptSignedIn);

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
                                             p.http,
                                             *p.sessions,
                                             p.apiToken,
                                             p.baseURL + kSignInPath,
                                             p.options.faultPlanPath,
                                             kUserRecordName,
                                             p.options.userFirstName,
                                             p.options.userLastName,
                                             {}});
  httplib::Server& routes = p.http.routes();
  addDatabaseRoutes(routes, *p.services);
  addSignInRoutes(
      routes, *p.sessions,
      SignInSettings{p.options.signInCallback, p.signInCode, p.options.callbackTokenForm}, p.clock);
  p.transfers->addRoutes(routes);
  routes.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only answers that have no body of their own: paths outside the routes.
    if (res.body.empty() && res.status == 404)
      answerError(res, serverError("NOT_FOUND", "no such path"));
  });
  return std::nullopt;
}

const std::string& LocalCloudServer::baseURL() const { return parts_->baseURL; }
const std::string& LocalCloudServer::apiToken() const { return parts_->apiToken; }
const std::string& LocalCloudServer::signInCode() const { return parts_->signInCode; }

void LocalCloudServer::serve() { parts_->http.serve(); }

bool LocalCloudServer::serving() const { return parts_->http.serving(); }

void LocalCloudServer::stop() { parts_->http.stop(); }

}  // namespace ck::server
