// The routes under /database/1/<container>/<environment>/<database>/: the
// API-token and web-auth checks, the fault plan, the request body, and the
// hand-over to the wire store or the asset transfers.
#pragma once

#include <optional>
#include <string>

#include "base/json_parser_pool.h"
#include "http/http_front.h"
#include "server/asset_transfers.h"
#include "server/web_auth.h"
#include "server/wire_store.h"

namespace httplib {
class Server;
}

namespace ck::server {

// Largest JSON request body. The web backend keeps a records/modify body
// within a 2 MB budget but always sends at least one record, and one record's
// fields (assets aside) may hold 1 MB: as JSON, where Base64 adds a third and
// escaped control characters take six bytes for one, such a record alone may
// come to 6 MB. 8 MB leaves room for that and the request around it, and
// keeps what one request can make the server hold small.
inline constexpr size_t kMaxJsonBodyBytes = size_t{8} << 20;

// A conforming body nests about eight levels deep, and the web backend's
// 2 MB budget keeps its items (values and members) to some 10,000. Once
// parsed, each item costs about 60 bytes, so the cap keeps that part of a
// body at the limit to half its size.
inline constexpr size_t kMaxJsonBodyDepth = 32;
inline constexpr size_t kMaxJsonBodyItems = kMaxJsonBodyBytes / 128;

// The header every answer to a signed-in request carries the next token in.
inline constexpr const char* kWebAuthTokenHeader = "X-Apple-CloudKit-Web-Auth-Token";

struct DatabaseRouteServices {
  WireStore& store;
  AssetTransfers& assets;
  http::RequestConnections& connections;
  WebAuthSessions& sessions;
  std::string apiToken;
  std::string signInURL;  // the redirectURL of AUTHENTICATION_REQUIRED
  std::optional<std::string> faultPlanPath;
  std::string userRecordName;
  // The user's first and last name, which users/current gives when set.
  std::string userFirstName;
  std::string userLastName;
  JsonParserPool parsers;  // for the request bodies
};

// The store's key for a container in an environment: production is the
// container itself, shared with the embedded helper; development is kept apart.
std::string storeContainerKey(const std::string& container, const std::string& environment);

// `services` must outlive the server.
void addDatabaseRoutes(httplib::Server& server, DatabaseRouteServices& services);

}  // namespace ck::server
