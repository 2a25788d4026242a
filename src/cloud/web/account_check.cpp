#include "cloud/web/account_check.h"

#include "cloud/cloud_service.h"

namespace ck::cloud::web {
namespace {

// The sign-in address of an AUTHENTICATION_REQUIRED answer, the only error
// that carries one.
std::optional<std::string> signInURLOf(const Error& error) {
  const Value* url = error.userInfo.find(kWebSignInURLKey);
  if (url && url->isString()) return url->asString();
  return std::nullopt;
}

}  // namespace

AccountCheck checkAccount(WebSession& session) {
  WireAnswer answer = session.call(HttpMethod::kGet, "users/caller");
  const Error* error = std::get_if<Error>(&answer);
  if (!error) return {kAvailable, std::nullopt, std::nullopt};
  if (std::optional<std::string> url = signInURLOf(*error)) return {kNoAccount, std::nullopt, url};
  return {kCouldNotDetermine, *error, std::nullopt};
}

}  // namespace ck::cloud::web
