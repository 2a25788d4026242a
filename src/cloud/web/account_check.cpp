/*
 * Makes one call and sorts its outcome into three cases: an answer, an error that carries a
 * sign-in address, and any other error.
 */
#include "cloud/web/account_check.h"

#include "cloud/cloud_service.h"

namespace ck::cloud::web {

AccountCheck checkAccount(WebSession& session) {
  WireAnswer answer = session.call(HttpMethod::kGet, kCallerOp);
  const Error* error = std::get_if<Error>(&answer);
  if (!error) return {kAvailable, std::nullopt, std::nullopt};
  if (std::optional<std::string> url = signInURLOf(*error)) return {kNoAccount, std::nullopt, url};
  return {kCouldNotDetermine, *error, std::nullopt};
}

}  // namespace ck::cloud::web
