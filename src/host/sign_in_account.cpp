/*
 * Makes the same caller request for two purposes and reads the answer in opposite ways. Without a
 * token the error is the useful part, since it can carry the sign-in address; with a token the
 * answer's map names the user. Both functions return a string or an error, so the caller must test
 * which one it holds.
 */
#include "host/sign_in_account.h"

#include "cloud/web/account_check.h"
#include "cloud/web/wire_answer.h"

namespace ck {
namespace {

cloud::Error unexpected(const std::string& what) {
  return cloud::makeCloudError(cloud::kInternalError, "The service's answer " + what + ".");
}

// {"users": [{"userRecordName": "..."}]}: the first user is the caller.
std::optional<std::string> firstUserName(const Map& answer) {
  const Value* users = answer.find("users");
  // An empty list ends here, so front() below has an element to refer to.
  if (!users || !users->isList() || users->asList().empty()) return std::nullopt;
  const Value& user = users->asList().front();
  if (!user.isMap()) return std::nullopt;
  const Value* name = user.asMap().find("userRecordName");
  if (!name || !name->isString() || name->asString().empty()) return std::nullopt;
  return name->asString();
}

}  // namespace

AccountAnswer signInAddress(cloud::web::WebSession& session) {
  cloud::web::WireAnswer answer = session.call(cloud::web::HttpMethod::kGet, cloud::web::kCallerOp);
  const auto* error = std::get_if<cloud::Error>(&answer);
  if (!error) return unexpected("signed someone in without a token");
  std::optional<std::string> url = cloud::web::signInURLOf(*error);
  // An error with no address, or an empty one, is passed on unchanged so that its description can
  // be shown.
  if (url && !url->empty()) return *url;
  return *error;
}

AccountAnswer signedInUser(cloud::web::WebSession& session) {
  cloud::web::WireAnswer answer = session.call(cloud::web::HttpMethod::kGet, cloud::web::kCallerOp);
  if (auto* error = std::get_if<cloud::Error>(&answer)) return std::move(*error);
  if (auto name = firstUserName(std::get<Map>(answer))) return *name;
  return unexpected("names no user");
}

}  // namespace ck
