/*
 * Builds the answers, status and HTML together, that the browser shows when a sign-in comes back
 * or a request is turned away. Each public function maps one kind of result to its page: a round's
 * outcome, an admission refusal, a query problem or a refusal by the HTTP front. All of them use
 * page() for the shared frame and paragraph() for plain sentences, and these two do most of the
 * escaping.
 */
#include "host/sign_in_pages.h"

#include "http/html_page.h"

namespace ck {
namespace {

using http::htmlEscaped;

constexpr const char* kSignInAgain = "Close this window and sign in again from the notes app.";

// The title is plain text and is escaped in both places it appears. The body is inserted as it is,
// so it must already be markup whose variable parts went through htmlEscaped() or paragraph().
std::string page(const std::string& title, const std::string& bodyHtml) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         htmlEscaped(title) +
         "</title>\n<style>body{font-family:system-ui,sans-serif;max-width:32em;margin:3em "
         "auto;padding:0 1em;line-height:1.4}</style>\n</head>\n<body>\n<h1>" +
         htmlEscaped(title) + "</h1>\n" + bodyHtml + "</body>\n</html>\n";
}

// Takes plain text only: a tag passed in would show as text, and text escaped beforehand would be
// escaped twice.
std::string paragraph(const std::string& text) { return "<p>" + htmlEscaped(text) + "</p>\n"; }

// Picks the codes for which the page suggests checking the connection and trying again. A code not
// listed falls through to the later branches of refusedByService().
bool couldNotReach(const cloud::Error& error) {
  switch (error.code) {
    case cloud::kNetworkUnavailable:
    case cloud::kNetworkFailure:
    case cloud::kServiceUnavailable:
    case cloud::kRequestRateLimited:
    case cloud::kServerResponseLost:
      return true;
    default:
      return false;
  }
}

// The tests run in order: a service out of reach gives 502, a rejected sign-in 403, and whatever
// remains 502 with the error's own description. A missing error takes that last branch too.
SignInAnswer refusedByService(const std::optional<cloud::Error>& error) {
  if (error && couldNotReach(*error)) {
    return {502, page("Sign-in not finished",
                      paragraph("This computer could not reach iCloud to confirm your sign-in, "
                                "so you are not signed in. Check that you are online, then sign "
                                "in again from the notes app."))};
  }
  if (error &&
      (error->code == cloud::kNotAuthenticated || error->code == cloud::kPermissionFailure))
    return {403, page("Sign-in not accepted",
                      paragraph("iCloud did not accept this sign-in, so you are not signed in. It "
                                "may have expired, or have been meant for another app.") +
                          paragraph(kSignInAgain))};
  // Without an error this stays empty and the sentence still reads whole. The description is not
  // escaped here because paragraph() escapes the full sentence.
  std::string why = error ? " (" + error->localizedDescription + ")" : "";
  return {502, page("Sign-in not finished", paragraph("iCloud could not confirm this sign-in" +
                                                      why + ", so you are not signed in.") +
                                                paragraph(kSignInAgain))};
}

}  // namespace

SignInAnswer pageOfOutcome(const PageOutcome& outcome) {
  switch (outcome.page) {
    case SignInPage::kSignedIn:
      // This body is put together by hand because the strong tag has to stay markup, so the
      // account name must be escaped on its own.
      return {200,
              page("Signed in",
                   "<p>You are signed in to iCloud as <strong>" + htmlEscaped(outcome.accountName) +
                       "</strong>. Your notes will sync with this account.</p>\n" +
                       paragraph("If that is not your account, sign out in the notes app "
                                 "and sign in again. You can close this window now."))};
    case SignInPage::kNotKept:
      // The service took the token but storing it failed on this computer, hence 500 and not one
      // of the statuses used for a refusal.
      return {500, page("Sign-in not saved",
                        paragraph("iCloud accepted your sign-in as " + outcome.accountName +
                                  ", but this computer could not save it, so you are not signed "
                                  "in.") +
                            paragraph(kSignInAgain))};
    case SignInPage::kTwoTokens:
      return {409,
              page("Sign-in refused",
                   paragraph("Two different sign-ins reached this computer at the same time, so "
                             "neither was used and you are not signed in. Another program may "
                             "be trying to sign you in to an account that is not yours.") +
                       paragraph(kSignInAgain))};
    case SignInPage::kRefused:
      return refusedByService(outcome.error);
    case SignInPage::kTooLate:
      return {410, page("Sign-in ended",
                        paragraph("The notes app stopped waiting for this sign-in before it "
                                  "could be finished, so you are not signed in.") +
                            paragraph(kSignInAgain))};
    case SignInPage::kAlreadyEnded:
      return {409, page("Sign-in already finished",
                        paragraph("Another sign-in had already finished here, so this one was "
                                  "not used. If this one was yours, sign in again from the notes "
                                  "app."))};
  }
  // Each case above returns, so only a value without a case gets here; it receives the general 502
  // page without a reason.
  return refusedByService(std::nullopt);
}

// Meant for refusals only: kAdmitted would give status 200 on the "Nothing here" page. The 400,
// 404 and 405 refusals share that page and differ only in status.
SignInAnswer pageOfRefusal(SignInAdmission admission) {
  int status = statusOf(admission);
  if (admission == SignInAdmission::kNotNavigation) {
    return {status, page("Refused", paragraph("A sign-in is taken only when the browser opens "
                                              "this address itself, not from inside a page."))};
  }
  return {status, page("Nothing here", paragraph("This address only receives your iCloud "
                                                 "sign-in, when the browser comes back to it."))};
}

SignInAnswer pageOfQueryProblem(CallbackQueryProblem problem) {
  switch (problem) {
    // The listener answers this before it offers anything to the round, so a visit without a token
    // leaves the waiting sign-in as it was and the user can still finish it.
    case CallbackQueryProblem::kNoToken:
      return {400, page("Waiting for your sign-in",
                        paragraph("This address is waiting for your iCloud sign-in, and this "
                                  "visit did not bring one. Finish signing in on the iCloud "
                                  "page; it brings you back here when you are done."))};
    // Both tokens came in a single query here. When the round itself reports two tokens,
    // pageOfOutcome() answers with 409 instead.
    case CallbackQueryProblem::kTwoTokens:
      return {400, page("Sign-in refused",
                        paragraph("This address brought two different sign-ins, so neither was "
                                  "used.") +
                            paragraph(kSignInAgain))};
    case CallbackQueryProblem::kDamaged:
    case CallbackQueryProblem::kNotAToken:
      break;
  }
  return {400, page("Sign-in damaged",
                    paragraph("The sign-in that came back to this computer was damaged, so it "
                              "was not used.") +
                        paragraph(kSignInAgain))};
}

// The status is passed through as given. The listener's front policy takes only the HTML from this
// answer.
SignInAnswer pageOfFrontRefusal(int status) {
  return {status, page("Refused", paragraph("This request was refused. This address only "
                                            "receives your iCloud sign-in, when the browser "
                                            "comes back to it."))};
}

}  // namespace ck
