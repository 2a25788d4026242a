// The HTTP transfers the web backend makes, behind a seam so that the
// session can be tested against any transport, and their libcurl form.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/error.h"

namespace ck::cloud::web {

enum class HttpMethod { kGet, kPost };

// What came back from one transfer. A transport failure may follow a status
// and headers (a connection dropped mid-body): the headers received still
// count, so that a rotated token is not lost.
struct HttpAnswer {
  std::optional<Error> failure;  // no complete answer: the transport's error
  int status = 0;                // 0 when no status line arrived
  // The headers the caller asked for that arrived, keyed as asked; the last
  // one wins when a header repeats.
  std::map<std::string, std::string> headers;
  // The answer's body; for a download, only the body of an answer that is not
  // a success (the error body), a success goes to the file.
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // A GET (no body) or a POST of `jsonBody` as application/json.
  virtual HttpAnswer send(HttpMethod method, const std::string& url, const std::string& jsonBody,
                          const std::vector<std::string>& wantedHeaders) = 0;
  // A POST whose body is the file at `path`, read as it is sent.
  virtual HttpAnswer upload(const std::string& url, const std::string& path) = 0;
  // A GET whose successful body goes into a new file at `path` (mode 0600; it
  // must not exist yet). The file is left only after a 2xx answer that
  // arrived whole; on any other outcome it is removed.
  virtual HttpAnswer download(const std::string& url, const std::string& path) = 0;
};

struct CurlSettings {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
  // A transfer that moves no byte for this long fails as a timeout.
  std::chrono::seconds stallTimeout{std::chrono::seconds(60)};
  // A transfer still going after this long fails as a timeout; 0: no limit.
  std::chrono::milliseconds totalTimeout{0};
  // Largest body kept in memory; a longer answer fails (code 1).
  size_t maxBodyBytes = size_t{512} << 20;
};

// HttpClient on libcurl. Certificates are always verified, redirects never
// followed, only http and https spoken, and a URL that isUsableServiceURL
// refuses is never contacted. The proxy variables of the environment apply
// (libcurl's default), but never to loopback hosts. Error texts never hold a URL, so the tokens in
// a query cannot leak through them.
//
// Connections are reused through one share handle of the client, which
// holds the connection cache, DNS cache and TLS sessions: the transfers come
// from pool threads that start and end as work comes, so a cache per thread
// would often be cold and would outlive its client; with a shared cache, any
// thread picks up a connection any other left idle. Each transfer takes a
// fresh easy handle, which is cheap next to a connection. Safe to use from
// several threads at once.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlSettings settings = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpAnswer send(HttpMethod method, const std::string& url, const std::string& jsonBody,
                  const std::vector<std::string>& wantedHeaders) override;
  HttpAnswer upload(const std::string& url, const std::string& path) override;
  HttpAnswer download(const std::string& url, const std::string& path) override;

 private:
  struct Shared;
  const CurlSettings settings_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace ck::cloud::web
