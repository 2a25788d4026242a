/*
 * Judges a request by its method, body, path and Fetch Metadata, in that order, and maps the
 * verdict to an HTTP status.
 */
#include "host/sign_in_admission.h"

namespace ck {

// The first failing check decides: a POST with a body to another path gives 405, not 400 or 404.
SignInAdmission admitSignInRequest(const SignInRequest& request) {
  if (request.method != "GET") return SignInAdmission::kMethodNotAllowed;
  if (request.hasBody) return SignInAdmission::kBodyNotAllowed;
  if (request.path != kSignInCallbackPath) return SignInAdmission::kNotFound;
  // A header that was not sent passes.
  if (request.fetchDest && *request.fetchDest != "document") return SignInAdmission::kNotNavigation;
  if (request.fetchMode && *request.fetchMode != "navigate") return SignInAdmission::kNotNavigation;
  return SignInAdmission::kAdmitted;
}

int statusOf(SignInAdmission admission) {
  switch (admission) {
    case SignInAdmission::kAdmitted:
      return 200;
    case SignInAdmission::kNotFound:
      return 404;
    case SignInAdmission::kMethodNotAllowed:
      return 405;
    case SignInAdmission::kBodyNotAllowed:
      return 400;
    case SignInAdmission::kNotNavigation:
      return 403;
  }
  return 400;
}

}  // namespace ck
