// The web backend's transfers as the log sees them: one debug line for each,
// around the transport that makes it.
#pragma once

#include <string>

#include "base/log.h"
#include "cloud/web/http_client.h"

namespace ck::cloud::web {

// Each line holds the method, the URL's path, the status, the duration and,
// for an answer that is not a success, the error's code and the service's
// uuid for it. Never the query, which carries the API token and the web auth
// token, nor a body. Upload and download URLs carry their own authority in
// the path too, so their lines name only the kind of transfer.
class LoggedHttpClient final : public HttpClient {
 public:
  LoggedHttpClient(HttpClient& client, const Log& log) : client_(client), log_(log) {}

  HttpAnswer send(HttpMethod method, const std::string& url, const std::string& jsonBody,
                  const std::vector<std::string>& wantedHeaders) override;
  HttpAnswer upload(const std::string& url, const std::string& path) override;
  HttpAnswer download(const std::string& url, const std::string& path) override;

 private:
  HttpClient& client_;
  const Log& log_;
};

// `url` without its scheme, host, query and fragment: "/database/1/...".
std::string pathOfURL(const std::string& url);

}  // namespace ck::cloud::web
