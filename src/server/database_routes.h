// The routes under /database/1/<container>/<environment>/<database>/: the
// API-token and web-auth checks, the fault plan, the request body, and the
// hand-over to the wire store or the asset transfers.
#pragma once

#include <optional>
#include <string>

#include "base/json_parser_pool.h"
#include "server/asset_transfers.h"
#include "server/web_auth.h"
#include "server/wire_store.h"

namespace httplib {
class Server;
}

namespace ck::server {

// Largest JSON request body: 200 records of up to 1 MB each, with room for
// their Base64 and JSON overhead.
inline constexpr size_t kMaxJsonBodyBytes = size_t{320} << 20;

// The header every answer to a signed-in request carries the next token in.
inline constexpr const char* kWebAuthTokenHeader = "X-Apple-CloudKit-Web-Auth-Token";

struct DatabaseRouteServices {
  WireStore& store;
  AssetTransfers& assets;
  WebAuthSessions& sessions;
  std::string apiToken;
  std::string signInURL;  // the redirectURL of AUTHENTICATION_REQUIRED
  std::optional<std::string> faultPlanPath;
  std::string userRecordName;
  JsonParserPool parsers;  // for the request bodies
};

// The store's key for a container in an environment: production is the
// container itself, shared with the embedded helper; development is kept apart.
std::string storeContainerKey(const std::string& container, const std::string& environment);

// `services` must outlive the server.
void addDatabaseRoutes(httplib::Server& server, DatabaseRouteServices& services);

}  // namespace ck::server
