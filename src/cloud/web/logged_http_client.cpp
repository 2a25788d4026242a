/*
 * Passes each transfer to the wrapped client and, when debug logging is on, writes one line about
 * its outcome. The answer is returned unchanged, failures included. Time is taken from a steady
 * clock just before the call, so changes to the system clock do not distort the duration.
 */
#include "cloud/web/logged_http_client.h"

#include <chrono>

#include "cloud/web/wire_answer.h"

namespace ck::cloud::web {
namespace {

using Clock = std::chrono::steady_clock;

const char* methodName(HttpMethod method) { return method == HttpMethod::kGet ? "GET" : "POST"; }

void writeLine(const Log& log, const char* method, LogField where, Clock::time_point started,
               const HttpAnswer& answer) {
  // Covers transport failures as well as error answers from the service. Without an error, code
  // and uuid stay as empty fields.
  std::optional<Error> error = answerError(answer);
  LogField fields[] = {{"method", method},
                       std::move(where),
                       {"status", std::to_string(answer.status)},
                       {"ms", millisecondsSince(started)},
                       {"code", error ? std::to_string(error->code) : ""},
                       {"uuid", error ? error->serviceUUID : ""}};
  log.write(LogLevel::kDebug, "http", fields);
}

}  // namespace

// With scheme https, host h, path /a/b and query t=1, the path starts at 9 and the question mark
// is at 13, so 4 characters are kept. Text without "://" is read from its beginning.
std::string pathOfURL(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : url.find('/', scheme + 3);
  // No slash after the host means the root path.
  if (start == std::string::npos) return "/";
  size_t end = url.find_first_of("?#", start);
  std::string path = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return path.empty() ? "/" : path;
}

HttpAnswer LoggedHttpClient::send(HttpMethod method, const std::string& url,
                                  const std::string& jsonBody,
                                  const std::vector<std::string>& wantedHeaders) {
  Clock::time_point started = Clock::now();
  HttpAnswer answer = client_.send(method, url, jsonBody, wantedHeaders);
  // Checked first so that the path and fields are not built for a line nobody sees.
  if (log_.shows(LogLevel::kDebug))
    writeLine(log_, methodName(method), {"path", pathOfURL(url)}, started, answer);
  return answer;
}

HttpAnswer LoggedHttpClient::upload(const std::string& url, const std::string& path) {
  Clock::time_point started = Clock::now();
  HttpAnswer answer = client_.upload(url, path);
  // Neither the URL nor the local path is passed to the log.
  if (log_.shows(LogLevel::kDebug))
    writeLine(log_, "POST", {"transfer", "upload"}, started, answer);
  return answer;
}

HttpAnswer LoggedHttpClient::download(const std::string& url, const std::string& path) {
  Clock::time_point started = Clock::now();
  HttpAnswer answer = client_.download(url, path);
  if (log_.shows(LogLevel::kDebug))
    writeLine(log_, "GET", {"transfer", "download"}, started, answer);
  return answer;
}

}  // namespace ck::cloud::web
