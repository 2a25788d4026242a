/*
 * Serves the sign-in form and handles its submission. A POST passes through a fixed order: the
 * body is read under a size limit, SignInAttempts is asked whether this address may try, the form
 * is parsed, and the code is compared. Only then is a session minted and the browser redirected to
 * the callback with its token. Every other outcome of a POST stops earlier, and all but a body
 * that cannot be read show the form again with a message. The attempt counter is shared by all
 * requests of the server.
 */
#include "server/sign_in_page.h"

#include <httplib.h>

#include <memory>
#include <optional>
#include <variant>

#include "http/html_page.h"
#include "server/http_answers.h"
#include "server/secret_token.h"
#include "server/sign_in_attempts.h"
#include "server/wire_reply.h"

namespace ck::server {
namespace {

using cloud::web::ServerError;
using http::htmlEscaped;

constexpr std::string_view kWrongCode =
    "That sign-in code is not right. The server printed its code when it started.";
constexpr std::string_view kTooSoon =
    "Too many wrong sign-in codes came from here. Wait a little, then try again.";
constexpr std::string_view kLockedOut =
    "Too many wrong sign-in codes were given. Sign-in stays locked until the server is "
    "restarted.";
constexpr std::string_view kNoCallback =
    "This server was started without --sign-in-callback, so there is nowhere to send a "
    "sign-in. Restart it with --sign-in-callback and the URL of your client.";

// Self-contained (no scripts, fonts or images) so that it works offline and
// its security policy can forbid loading anything.
std::string signInPage(std::string_view message) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Sign in to the local cloud</title>\n<style>\n"
      "body{font-family:system-ui,sans-serif;max-width:26em;margin:3em auto;padding:0 1em}\n"
      "label{display:block;margin:1em 0 .3em}input[type=password]{width:100%;padding:.4em}\n"
      "button{margin-top:1em;padding:.4em 1.2em}.message{color:#a00}\n"
      "</style>\n</head>\n<body>\n<h1>Sign in to the local cloud</h1>\n";
  if (!message.empty()) page += "<p class=\"message\">" + htmlEscaped(message) + "</p>\n";
  page += "<form method=\"post\" action=\"" + htmlEscaped(kSignInPath) +
          "\">\n"
          "<label for=\"code\">Sign-in code</label>\n"
          "<input id=\"code\" name=\"code\" type=\"password\" autocomplete=\"off\" required "
          "autofocus>\n"
          "<label><input name=\"keep\" type=\"checkbox\" value=\"on\"> Keep me signed in</label>\n"
          "<button type=\"submit\">Sign In</button>\n</form>\n</body>\n</html>\n";
  return page;
}

void answerWithPage(httplib::Response& res, int status, std::string_view message) {
  http::answerWithHtml(res, status, signInPage(message));
}

struct SignInForm {
  std::optional<std::string> code;
  SessionLength length = SessionLength::kStandard;
};

// The form's text, read here rather than by the HTTP library, which would
// take a chunked body of any size; an error when it is larger than a form
// of ours or stops short.
std::variant<std::string, ServerError> formTextOf(const httplib::ContentReader& reader) {
  std::string text;
  bool tooLarge = false;
  bool whole = reader([&](const char* data, size_t length) {
    // The subtraction cannot wrap, because text never grows past the limit. With 10 bytes of room
    // left, a piece of 11 is refused whole, and returning false stops the reading.
    tooLarge = length > kMaxSignInFormBytes - text.size();
    if (!tooLarge) text.append(data, length);
    return !tooLarge;
  });
  // Tested before whole, since stopping the reader ourselves also makes it report failure, and the
  // client should learn the real reason.
  if (tooLarge) {
    ServerError error = badRequest("the request body may hold at most " +
                                   std::to_string(kMaxSignInFormBytes) + " bytes");
    error.httpStatus = 413;
    return error;
  }
  if (!whole) return badRequest("the sign-in form was cut short");
  return text;
}

// Read from the body alone: a code in the URL would end up in histories and
// logs. A field given twice counts as not given.
SignInForm signInFormOf(const httplib::Request& req, const std::string& text) {
  SignInForm form;
  // Matches the start only, so "application/x-www-form-urlencoded; charset=UTF-8" passes. Any
  // other type gives a form without a code, which the POST handler then counts as a wrong one.
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return form;
  httplib::Params fields;
  httplib::detail::parse_query_text(text, fields);
  if (fields.count("code") == 1) form.code = fields.find("code")->second;
  if (fields.count("keep") == 1) {
    const std::string& keep = fields.find("keep")->second;
    if (keep == "on" || keep == "1" || keep == "true") form.length = SessionLength::kKeptSignedIn;
  }
  return form;
}

// An empty configured code matches nothing, so an empty field can't sign anyone in. The comparison
// goes through sameSecret to keep its timing from telling how much of a guess was right.
bool rightCode(const SignInForm& form, const SignInSettings& settings) {
  return form.code && !settings.code.empty() && sameSecret(*form.code, settings.code);
}

}  // namespace

void addSignInRoutes(httplib::Server& server, WebAuthSessions& sessions, SignInSettings settings,
                     const Clock& clock) {
  // Shared ownership, because the handler outlives this function and the HTTP library stores it as
  // a copyable std::function. The clock and the sessions are held by reference, so both must
  // outlive the server.
  auto attempts = std::make_shared<SignInAttempts>(clock);
  // Worked out before settings is moved into the POST handler below.
  bool canSignIn = isUsableCallbackURL(settings.callbackURL);
  std::string path(kSignInPath);
  server.Get(path, [canSignIn](const httplib::Request&, httplib::Response& res) {
    answerWithPage(res, 200, canSignIn ? "" : kNoCallback);
  });
  server.Post(path, [&sessions, canSignIn, attempts, settings = std::move(settings)](
                        const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    // An oversized form is no attempt at a code.
    std::variant<std::string, ServerError> text = formTextOf(reader);
    if (auto* error = std::get_if<ServerError>(&text)) return answerError(res, *error);
    // Asked before the code is looked at, so even the right code is turned away during a wait or
    // lockout, and such a try adds nothing to the counts.
    if (auto refusal = attempts->refusal(req.remote_addr)) {
      if (refusal->lockedOut) return answerWithPage(res, 403, kLockedOut);
      res.set_header("Retry-After", std::to_string(refusal->wait.count()));
      return answerWithPage(res, 429, kTooSoon);
    }
    SignInForm form = signInFormOf(req, std::get<std::string>(text));
    if (!rightCode(form, settings)) {
      attempts->wrongCode(req.remote_addr);
      return answerWithPage(res, 401, kWrongCode);
    }
    // Clears this address's wrong codes and its wait.
    attempts->rightCode(req.remote_addr);
    // Comes after the code check, so a wrong code is counted on a server without a callback too,
    // and before signIn, so no session is minted that could not be delivered.
    if (!canSignIn) return answerWithPage(res, 400, kNoCallback);
    res.set_header("Cache-Control", "no-store");  // the Location holds the token
    // With 303 the browser fetches the callback by GET, so the posted form and its code are not
    // sent on to the client's URL.
    res.set_redirect(
        callbackWithToken(settings.callbackURL, sessions.signIn(form.length), settings.tokenForm),
        303);
  });
}

}  // namespace ck::server
