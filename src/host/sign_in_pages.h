// What the browser shows when it comes back to the sign-in listener: in the
// words of someone who signed in from a notes app, true at the moment it is
// shown, and holding no token.
#pragma once

#include <string>

#include "host/sign_in_admission.h"
#include "host/sign_in_callback_query.h"
#include "host/sign_in_round.h"

namespace ck {

struct SignInAnswer {
  int status;
  std::string html;
};

SignInAnswer pageOfOutcome(const PageOutcome& outcome);
// For a request that was not admitted (never kAdmitted).
SignInAnswer pageOfRefusal(SignInAdmission admission);
SignInAnswer pageOfQueryProblem(CallbackQueryProblem problem);
// For a request the HTTP front refused before it was read whole.
SignInAnswer pageOfFrontRefusal(int status);

}  // namespace ck
