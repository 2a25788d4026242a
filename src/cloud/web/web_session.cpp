#include "cloud/web/web_session.h"

#include <string_view>
#include <utility>

#include "base/json_write.h"
#include "cloud/web/percent_encoding.h"
#include "cloud/web/web_errors.h"

namespace ck::cloud::web {
namespace {

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string withPlaceholderFilled(std::string url) {
  static constexpr std::string_view kPlaceholder = "${f}";
  // The search resumes where the name was just inserted, so kDownloadFileName must not contain the
  // placeholder itself or the loop would not end. A URL without the placeholder comes back
  // unchanged.
  for (size_t at = url.find(kPlaceholder); at != std::string::npos; at = url.find(kPlaceholder, at))
    url.replace(at, kPlaceholder.size(), WebSession::kDownloadFileName);
  return url;
}

}  // namespace

WebSession::WebSession(WebServiceAddress address, AuthTokenKeeper& keeper, HttpClient& client,
                       std::optional<std::string> startingToken, const Log& log)
    : address_(std::move(address)), keeper_(keeper), client_(client), log_(log) {
  MutexLock lock(mutex_);
  untried_ = std::move(startingToken);
}

WireAnswer WebSession::call(HttpMethod method, const std::string& op, const Map& body) {
  return readWireAnswer(exchange(method, op, body));
}

HttpAnswer WebSession::exchange(HttpMethod method, const std::string& op, const Map& body) {
  // A GET ignores `body`.
  if (method == HttpMethod::kGet) return send(method, op, "");
  std::optional<std::string> text = writeJson(body);
  // The failure travels inside the answer, as a transport failure would, and no token is spent on
  // it.
  if (!text) {
    HttpAnswer refused;
    refused.failure = makeCloudError(kInvalidArguments, "The request cannot be written as JSON");
    return refused;
  }
  return send(method, op, *text);
}

HttpAnswer WebSession::exchangeText(const std::string& op, const std::string& json) {
  return send(HttpMethod::kPost, op, json);
}

HttpAnswer WebSession::send(HttpMethod method, const std::string& op, const std::string& json) {
  MutexLock turn(turn_);
  std::unique_ptr<AuthTokenKeeper::Turn> sharedTurn = keeper_.takeTurn();
  std::optional<std::string> kept = tokenToSend();
  std::optional<std::string> starting = untriedOtherThan(kept);
  bool startingSent = !kept && starting;
  HttpAnswer answer =
      client_.send(method, urlOf(op, kept ? kept : starting), json, {kWebAuthTokenHeader});
  // A refused request did nothing: it may go again with the other token.
  if (kept && starting && answer.status == kAuthenticationRequiredStatus) {
    answer = client_.send(method, urlOf(op, starting), json, {kWebAuthTokenHeader});
    startingSent = true;
  }
  if (auto next = answer.headers.find(kWebAuthTokenHeader);
      next != answer.headers.end() && !next->second.empty())
    keep(next->second);
  else if (startingSent && answer.status / 100 == 2)
    keep(*starting);
  if (startingSent) settleStartingToken(answer);
  return answer;
}

WireAnswer WebSession::upload(const std::string& uploadURL, const std::string& path) {
  HttpAnswer answer = client_.upload(uploadURL, path);
  if (std::optional<Error> bare = bareUploadFailure(answer)) return *std::move(bare);
  return readWireAnswer(std::move(answer));
}

std::optional<Error> WebSession::download(const std::string& downloadURL, const std::string& path) {
  return answerError(client_.download(withPlaceholderFilled(downloadURL), path));
}

std::string WebSession::urlOf(const std::string& op,
                              const std::optional<std::string>& webAuthToken) const {
  // Only the prefix decides: "users/x" goes to the public database, "records/modify" to the
  // private one.
  const char* database = op.rfind("users/", 0) == 0 ? "public" : "private";
  std::string url = withoutTrailingSlashes(address_.baseURL) + "/database/1/" +
                    percentEncoded(address_.container) + "/" +
                    percentEncoded(address_.environment) + "/" + database + "/" + op +
                    "?ckAPIToken=" + percentEncoded(address_.apiToken);
  // Encoded because a raw "+" or "&" in a token would change the query's meaning.
  if (webAuthToken) url += "&ckWebAuthToken=" + percentEncoded(*webAuthToken);
  return url;
}

std::optional<std::string> WebSession::tokenToSend() {
  {
    MutexLock lock(mutex_);
    // A token the keeper could not store is newer than the one it holds, so it goes first.
    if (unkept_) return unkept_;
  }
  return keeper_.current();
}

std::optional<std::string> WebSession::untriedOtherThan(const std::optional<std::string>& sent) {
  MutexLock lock(mutex_);
  if (untried_ == sent) return std::nullopt;
  return untried_;
}

void WebSession::settleStartingToken(const HttpAnswer& answer) {
  // Any other answer (none, a 401 that may be the API token's, a 5xx) says
  // nothing sure of the user's token: it is tried again with the next call.
  if (answer.status / 100 != 2 && answer.status != kAuthenticationRequiredStatus) return;
  MutexLock lock(mutex_);
  untried_.reset();
}

void WebSession::keep(const std::string& token) {
  // The keeper may write a file: not under the lock.
  bool kept = keeper_.replace(token);
  MutexLock lock(mutex_);
  if (kept) {
    unkept_.reset();
    return;
  }
  if (!unkept_) {
    log_.write(LogLevel::kWarn, "auth-token-unkept",
               {{"container", address_.container}, {"environment", address_.environment}});
  }
  unkept_ = token;
}

}  // namespace ck::cloud::web
