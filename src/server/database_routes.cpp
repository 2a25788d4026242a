#include "server/database_routes.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <thread>

#include "base/json_parse.h"
#include "cloud/local/fault_plan.h"
#include "cloud/web/web_modify.h"
#include "server/http_answers.h"
#include "server/json_shape.h"
#include "server/secret_token.h"

namespace ck::server {
namespace {

using cloud::local::FaultOp;
using cloud::local::FaultPlan;
using cloud::web::ServerError;

enum class Method { kGet, kPost };

// One request to a database route, its path read and its body parsed.
struct Call {
  std::string container;  // as the store keys it
  std::string database;
  Map body;
  const FaultPlan& plan;
};

struct Route {
  std::string_view op;
  Method method;
  bool anyDatabase;  // the user routes answer on every database
  FaultOp fault;
  WireReply (*run)(DatabaseRouteServices&, const Call&);
};

WireReply usersCaller(DatabaseRouteServices& s, const Call&) {
  Map identity{{"userRecordName", s.userRecordName},
               {"lookupInfo", Map{{"userRecordName", s.userRecordName}}}};
  return Map{{"users", List{Value(std::move(identity))}}};
}

WireReply usersCurrent(DatabaseRouteServices& s, const Call&) {
  Map user{{"userRecordName", s.userRecordName}};
  // Only a user who lets others find them shows a name.
  if (!s.userFirstName.empty()) user.set("firstName", s.userFirstName);
  if (!s.userLastName.empty()) user.set("lastName", s.userLastName);
  return user;
}

constexpr std::array<Route, 9> kRoutes{{
    {"users/caller", Method::kGet, true, FaultOp::kAccountStatus, usersCaller},
    {"users/current", Method::kGet, true, FaultOp::kAccountStatus, usersCurrent},
    // A zone save starts with a lookup, so the save's faults answer there too.
    {"zones/list", Method::kGet, false, FaultOp::kSaveZone,
     [](DatabaseRouteServices& s, const Call& c) { return s.store.zonesList(c.container); }},
    {"zones/lookup", Method::kPost, false, FaultOp::kSaveZone,
     [](DatabaseRouteServices& s, const Call& c) {
       return s.store.zonesLookup(c.container, c.body);
     }},
    {"zones/modify", Method::kPost, false, FaultOp::kSaveZone,
     [](DatabaseRouteServices& s, const Call& c) {
       return s.store.zonesModify(c.container, c.body);
     }},
    {"changes/zone", Method::kPost, false, FaultOp::kFetchChanges,
     [](DatabaseRouteServices& s, const Call& c) {
       return s.store.changesZone(c.container, c.body, c.plan);
     }},
    {"records/lookup", Method::kPost, false, FaultOp::kFetchChanges,
     [](DatabaseRouteServices& s, const Call& c) {
       return s.store.recordsLookup(c.container, c.body, c.plan);
     }},
    {"records/modify", Method::kPost, false, FaultOp::kModify,
     [](DatabaseRouteServices& s, const Call& c) {
       return s.store.recordsModify(c.container, c.body, c.plan);
     }},
    {"assets/upload", Method::kPost, false, FaultOp::kModify,
     [](DatabaseRouteServices& s, const Call& c) {
       return s.assets.requestUploads(c.container, c.body);
     }},
}};

const Route* routeNamed(std::string_view op, Method method) {
  for (const Route& route : kRoutes)
    if (route.op == op && route.method == method) return &route;
  return nullptr;
}

// zones/modify deletes as well as creates: a delete answers the plan's
// deleteZone rules.
FaultOp faultOpOf(const Route& route, const Map& body) {
  if (route.op != "zones/modify") return route.fault;
  const Value* ops = body.find("operations");
  if (ops && ops->isList())
    for (const Value& op : ops->asList())
      if (op.isMap())
        if (const Value* type = op.asMap().find("operationType");
            type && type->isString() && type->asString() == "delete")
          return FaultOp::kDeleteZone;
  return FaultOp::kSaveZone;
}

// The operations a records/modify body lists; 0 for one that lists none.
size_t operationCount(const Map& body) {
  const Value* ops = body.find("operations");
  return ops && ops->isList() ? ops->asList().size() : 0;
}

ServerError authenticationRequired(const DatabaseRouteServices& s) {
  ServerError error =
      serverError("AUTHENTICATION_REQUIRED", "sign in to reach the user's private database");
  error.redirectURL = s.signInURL;
  return error;
}

// The plan's account status, as the user routes answer it.
std::optional<ServerError> accountStatusFault(const DatabaseRouteServices& s,
                                              const FaultPlan& plan) {
  std::optional<int64_t> status = plan.accountStatus();
  if (!status || *status == 1) return std::nullopt;  // available
  switch (*status) {
    case 3:  // no account
      return authenticationRequired(s);
    case 2:  // restricted
      return serverError("ACCESS_DENIED", "the account is restricted");
    case 4:  // temporarily unavailable
      return serverError("TRY_AGAIN_LATER", "the account is temporarily unavailable");
    default:
      return serverError("INTERNAL_ERROR", "the account status could not be determined");
  }
}

// The body of a POST, read only once the request has passed its checks, and
// whole up to the limit; none for a GET.
// `announced` is the request's Content-Length, reserved ahead so that a long
// body is not copied as it grows; a chunked body announces none and gets room
// for the largest, whose pages cost nothing until they are written.
// `bytes` is set to the body's length.
std::optional<ServerError> readBody(const httplib::ContentReader* reader,
                                    std::optional<size_t> announced, JsonParserPool& parsers,
                                    Map& out, size_t& bytes) {
  if (!reader) return std::nullopt;
  std::string text;
  // With room for the JSON reader's padding, so that it reads the body where
  // it lies instead of moving it to a larger buffer first.
  text.reserve(std::min(announced.value_or(kMaxJsonBodyBytes), kMaxJsonBodyBytes) +
               kJsonParsePadding);
  bool fits = (*reader)([&](const char* data, size_t length) {
    if (length > kMaxJsonBodyBytes - text.size()) return false;
    text.append(data, length);
    return true;
  });
  if (!fits) {
    // A chunked body, whose length the front could not check ahead.
    ServerError tooLarge = badRequest("the request body is larger than " +
                                      std::to_string(kMaxJsonBodyBytes) + " bytes");
    tooLarge.httpStatus = 413;
    return tooLarge;
  }
  switch (jsonShapeFault(text, {kMaxJsonBodyDepth, kMaxJsonBodyItems})) {
    case JsonShapeFault::kTooDeep:
      return badRequest("the request body nests deeper than " + std::to_string(kMaxJsonBodyDepth) +
                        " levels");
    case JsonShapeFault::kTooManyItems: {
      ServerError tooMany = badRequest("the request body holds more than " +
                                       std::to_string(kMaxJsonBodyItems) + " values");
      tooMany.httpStatus = 413;
      return tooMany;
    }
    case JsonShapeFault::kNone:
      break;
  }
  bytes = text.size();
  std::optional<Map> body = parsers.borrow().parser().parseObject(text);
  if (!body) return badRequest("the request body is not a JSON object");
  out = std::move(*body);
  return std::nullopt;
}

class DatabaseRequest {
 public:
  // `body` reads a POST's body; nullptr for a GET.
  DatabaseRequest(DatabaseRouteServices& s, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader* body)
      : s_(s), req_(req), res_(res), body_(body) {}

  void run() {
    if (auto error = check()) {
      answerError(res_, *error);
      // A body left unread would be taken for the next request on this
      // connection; the client starts afresh instead.
      if (body_ && !bodyRead_) res_.set_header("Connection", "close");
    }
  }

 private:
  // Answers the request; gives the error to answer instead, if any.
  std::optional<ServerError> check() {
    const std::string op = req_.matches[4];
    const Route* route = routeNamed(op, body_ ? Method::kPost : Method::kGet);
    if (!route) return serverError("NOT_FOUND", "no such operation: " + op);
    const std::string& environment = req_.matches[2];
    if (environment != "development" && environment != "production")
      return badRequest("the environment is development or production");
    const std::string database = req_.matches[3];
    if (database != "private" && database != "public" && database != "shared")
      return badRequest("the database is private, public or shared");
    if (!route->anyDatabase && database != "private")
      return badRequest("this server serves only the private database");
    if (!sameSecret(req_.get_param_value("ckAPIToken"), s_.apiToken))
      return serverError("AUTHENTICATION_FAILED", "the API token is missing or not valid");
    // Checked now and spent only once an answer's head will go back, with
    // the successor in it: a request the network loses on its way never
    // reached the service, and a client with single-use tokens would be
    // signed out by it.
    const std::string token = req_.get_param_value("ckWebAuthToken");
    if (!s_.sessions.isValid(token)) return authenticationRequired(s_);

    Map body;
    std::optional<size_t> announced;
    if (req_.has_header("Content-Length"))
      announced = req_.get_header_value<uint64_t>("Content-Length");
    size_t bodyBytes = 0;
    if (auto error = readBody(body_, announced, s_.parsers, body, bodyBytes))
      return spendToken(token) ? *error : authenticationRequired(s_);
    bodyRead_ = true;
    FaultPlan plan = FaultPlan::load(s_.faultPlanPath);
    FaultOp fault = faultOpOf(*route, body);
    std::this_thread::sleep_for(plan.delay(fault));
    const cloud::Error* injected = plan.operationError(fault);
    if (injected && injected->code == cloud::kNetworkUnavailable) {
      s_.connections.closeUnanswered(req_);
      return std::nullopt;
    }
    if (!spendToken(token)) return authenticationRequired(s_);
    if (answeredAsANetwork(plan.transportFault(fault), injected)) return std::nullopt;
    if (route->op == "records/modify" && bodyBytes > cloud::web::kMaxModifyBodyBytes &&
        operationCount(body) > 1)
      return badRequest("a records/modify body of more than one operation may hold at most " +
                        std::to_string(cloud::web::kMaxModifyBodyBytes) + " bytes");
    if (fault == FaultOp::kAccountStatus)
      if (auto error = accountStatusFault(s_, plan)) return error;
    if (injected) return serverErrorOf(*injected);

    Call call{storeContainerKey(req_.matches[1], environment), database, std::move(body), plan};
    answerReply(res_, route->run(s_, call));
    return std::nullopt;
  }

  // Sends the token's successor with the answer; false when `token` has
  // stopped being valid meanwhile.
  bool spendToken(const std::string& token) {
    std::optional<std::string> next = s_.sessions.rotate(token);
    if (next) res_.set_header(kWebAuthTokenHeader, *next);
    return next.has_value();
  }

  // Whether the plan has the network fail this exchange once the answer's
  // head is out: a bare status, or an answer cut off part way.
  bool answeredAsANetwork(const cloud::local::FaultRule* transport, const cloud::Error* injected) {
    if (transport && !transport->dropConnection) {
      answerBareStatus(res_, *transport->httpStatus);
    } else if (transport || (injected && injected->code == cloud::kNetworkFailure)) {
      answerCutOff(res_);
    } else {
      return false;
    }
    return true;
  }

  DatabaseRouteServices& s_;
  const httplib::Request& req_;
  httplib::Response& res_;
  const httplib::ContentReader* body_;
  bool bodyRead_ = false;
};

constexpr const char* kDatabasePattern = R"(/database/1/([^/]+)/([^/]+)/([^/]+)/(.+))";

}  // namespace

std::string storeContainerKey(const std::string& container, const std::string& environment) {
  if (environment == "production") return container;
  return container + "@" + environment;
}

void addDatabaseRoutes(httplib::Server& server, DatabaseRouteServices& services) {
  server.Get(kDatabasePattern, [&services](const httplib::Request& req, httplib::Response& res) {
    DatabaseRequest(services, req, res, nullptr).run();
  });
  server.Post(kDatabasePattern, [&services](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
    DatabaseRequest(services, req, res, &reader).run();
  });
}

}  // namespace ck::server
