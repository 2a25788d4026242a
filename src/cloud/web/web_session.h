// One user's conversation with the web services: the calls of the private
// database (and of the user, on the public one) with the API token and the
// latest web auth token, and the asset transfers.
#pragma once

#include <optional>
#include <string>

#include "base/log.h"
#include "base/mutex.h"
#include "base/value.h"
#include "cloud/error.h"
#include "cloud/web/auth_token_keeper.h"
#include "cloud/web/http_client.h"
#include "cloud/web/wire_answer.h"

namespace ck::cloud::web {

// The response header that hands out the next web auth token.
inline constexpr const char* kWebAuthTokenHeader = "X-Apple-CloudKit-Web-Auth-Token";

// The status of AUTHENTICATION_REQUIRED: no web auth token, or one the
// service does not take.
inline constexpr int kAuthenticationRequiredStatus = 421;

// Where the calls go and who makes them.
struct WebServiceAddress {
  std::string baseURL;      // scheme and host, e.g. "https://host" or "http://127.0.0.1:8472"
  std::string container;    // "iCloud.app.example.notes"
  std::string environment;  // "development" or "production"
  std::string apiToken;
};

// Safe to use from several threads at once. The token a call sends is the
// keeper's, unless the keeper failed to keep the latest one handed out: then
// that one, held in memory until the keeper takes a newer one (the log is
// told when that begins: the sign-in will not outlive the process). Calls take
// turns, with each other and through the keeper with other processes: the
// service may stop taking a token once it has handed out the next, so a call
// goes out only with the token its predecessor brought back.
//
// A token is kept only once the service has taken it: `startingToken` (given
// from outside, unchecked) goes to the keeper after an answer of 2xx to a
// call that sent it, and never after a refusal. It is sent when the keeper
// holds none, and once in place of the keeper's when the service refuses
// that one with 421 and the two differ.
class WebSession {
 public:
  WebSession(WebServiceAddress address, AuthTokenKeeper& keeper, HttpClient& client,
             std::optional<std::string> startingToken = std::nullopt, const Log& log = silentLog());

  // Calls `op` ("records/modify", "users/current"): on the private database,
  // or on the public one for "users/..." ops. A GET sends no body. A token
  // handed out in the answer is given to the keeper before anything else,
  // whatever the rest of the answer holds. Gives the answer's JSON object or
  // its error (see readWireAnswer); a 421 carries its sign-in address under
  // kWebSignInURLKey; 12 (invalidArguments) when `body` cannot be JSON.
  WireAnswer call(HttpMethod method, const std::string& op, const Map& body = {});
  // The same call with its answer left to read (readWireAnswer): the token
  // handed out is kept all the same. A body that cannot be JSON is a failure.
  HttpAnswer exchange(HttpMethod method, const std::string& op, const Map& body = {});
  // A POST of `json`, a body written ahead of time, as exchange() sends one.
  HttpAnswer exchangeText(const std::string& op, const std::string& json);

  // Posts the file at `path` to an upload URL from assets/upload; gives the
  // answer's object ({"singleFile": {...}}) or its error. Upload URLs carry
  // their own authority: no token is added.
  WireAnswer upload(const std::string& uploadURL, const std::string& path);

  // Fetches an asset's downloadURL into a new file at `path` (see
  // HttpClient::download). The "${f}" placeholder becomes kDownloadFileName;
  // no token is added.
  std::optional<Error> download(const std::string& downloadURL, const std::string& path);

  // The file name put in a downloadURL's placeholder; the service accepts any.
  static constexpr const char* kDownloadFileName = "asset";

 private:
  HttpAnswer send(HttpMethod method, const std::string& op, const std::string& json)
      EXCLUDES(turn_);
  std::string urlOf(const std::string& op, const std::optional<std::string>& webAuthToken) const;
  std::optional<std::string> tokenToSend() EXCLUDES(mutex_);
  // The starting token while it is untried and differs from `sent`.
  std::optional<std::string> untriedOtherThan(const std::optional<std::string>& sent)
      EXCLUDES(mutex_);
  // Keeps the starting token when `answer` took it; drops it once the
  // service has either taken or refused it.
  void settleStartingToken(const HttpAnswer& answer) EXCLUDES(mutex_);
  void keep(const std::string& token) EXCLUDES(mutex_);

  const WebServiceAddress address_;
  AuthTokenKeeper& keeper_;
  HttpClient& client_;
  const Log& log_;

  // Held by a call from before it reads the token to send until the token
  // its answer brings is kept: for the whole exchange, as no other call may
  // go out meanwhile.
  Mutex turn_;  // taken before mutex_, never after
  Mutex mutex_;
  // The latest token handed out, while the keeper could not keep it.
  std::optional<std::string> unkept_ GUARDED_BY(mutex_);
  // The starting token until the service has answered a call that sent it.
  std::optional<std::string> untried_ GUARDED_BY(mutex_);
};

}  // namespace ck::cloud::web
