/*
 * Asks the web services where a user signs in and whom a token signs in. An answer of the wrong
 * shape becomes an internal error, so a caller gets either a usable value or a cloud error.
 */
#include "host/sign_in_account.h"

#include "cloud/web/account_check.h"
#include "cloud/web/wire_answer.h"

namespace ck {
namespace {

// Who is signed in, with the names when the user lets them be seen.
constexpr const char* kCurrentUserOp = "users/current";

cloud::Error unexpected(const std::string& what) {
  return cloud::makeCloudError(cloud::kInternalError, "The service's answer " + what + ".");
}

std::string textAt(const Map& answer, const char* key) {
  const Value* value = answer.find(key);
  return value && value->isString() ? value->asString() : std::string();
}

// {"userRecordName": "...", "firstName": "...", "lastName": "..."}
std::optional<SignedInUser> userOf(const Map& answer) {
  SignedInUser user{textAt(answer, "userRecordName"), ""};
  if (user.recordName.empty()) return std::nullopt;
  std::string first = textAt(answer, "firstName");
  std::string last = textAt(answer, "lastName");
  // With one name missing the sum is just the other, so no stray space appears; with both missing
  // the name stays empty.
  user.name = first.empty() || last.empty() ? first + last : first + " " + last;
  return user;
}

}  // namespace

// The useful answer arrives as an error here: the address is read out of it. An answer that is no
// error counts as unexpected, and an error with no address goes back unchanged.
AccountAnswer signInAddress(cloud::web::WebSession& session) {
  cloud::web::WireAnswer answer = session.call(cloud::web::HttpMethod::kGet, cloud::web::kCallerOp);
  const auto* error = std::get_if<cloud::Error>(&answer);
  if (!error) return unexpected("signed someone in without a token");
  std::optional<std::string> url = cloud::web::signInURLOf(*error);
  if (url && !url->empty()) return *url;
  return *error;
}

UserAnswer signedInUser(cloud::web::WebSession& session) {
  cloud::web::WireAnswer answer = session.call(cloud::web::HttpMethod::kGet, kCurrentUserOp);
  if (auto* error = std::get_if<cloud::Error>(&answer)) return std::move(*error);
  if (auto user = userOf(std::get<Map>(answer))) return *user;
  return unexpected("names no user");
}

}  // namespace ck
