// The HTTP front of a loopback server: it owns the listening socket and every
// connection, reads and checks each request head itself, gathers the bodies
// that routes parse in memory, and only then hands the request to
// cpp-httplib's routing on a worker thread.
//
// Not cpp-httplib's own loop, whose Debian build lets slow or malformed heads
// through and hold threads (docs/design.md, "Why"): here a client costs a
// thread only while its request is being answered, or while a worker streams
// its body to where it goes, which only a share of the workers may do.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/mutex.h"

namespace ck::http {

struct FrontLimits {
  // Request line and headers together, and how many header lines.
  size_t maxHeadBytes = 32 * 1024;
  size_t maxHeaderCount = 100;
  // From the first byte of a request to the end of its head.
  std::chrono::milliseconds headTimeout{10'000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idleTimeout{30'000};
  // A body that stops arriving for this long is cut off, and an answer the
  // client stops taking for this long is abandoned...
  std::chrono::milliseconds bodyStallTimeout{10'000};
  std::chrono::milliseconds writeTimeout{30'000};
  // ...and so is either when, after this grace, it moves slower than this.
  std::chrono::milliseconds slowGrace{5'000};
  size_t minBytesPerSecond = 16 * 1024;
  // Open connections. At the cap, one idle between requests is closed for a
  // new client; with none idle, new clients wait in the listen queue.
  size_t maxConnections = 256;
  size_t listenBacklog = 512;
  // Requests answered at once; the rest wait for a worker.
  size_t workers = 8;
  // Workers a streamed body (one its route reads as it arrives, not
  // gathered) may never take, so that other requests always find one; with
  // no more workers than this, one at a time streams. Further streamed
  // requests wait unread, their body deadlines not yet running.
  size_t workersKeptFromStreams = 2;
  // Bytes of gathered bodies held at once across all connections. Past it,
  // no gathering connection is read until a body is answered or dropped;
  // their deadlines still run.
  size_t gatherBudgetBytes = size_t{64} << 20;
  // After this many requests a connection is closed (the client reconnects).
  size_t maxRequestsPerConnection = 10'000;
};

// What the front asks of the server behind it.
struct FrontPolicy {
  // The largest body `method` on `path` may carry; a larger declared one is
  // answered 413 before it is read, a larger chunked one is cut off.
  std::function<size_t(std::string_view method, std::string_view path)> maxBody;
  // Whether the front gathers the body of `method` on `path` whole, under
  // the body deadlines, before a worker answers (for routes that parse it
  // in memory); otherwise the worker streams it. Unset: every body streams.
  std::function<bool(std::string_view method, std::string_view path)> gathersBody;
  // The body of an answer the front gives itself (`status` 4xx or 5xx, and
  // why): its content type and text.
  std::function<std::pair<std::string, std::string>(int status, const std::string& reason)> refusal;
};

// What a route may ask of the connection its request came on.
class RequestConnections {
 public:
  virtual ~RequestConnections() = default;
  // Once the handler of `request` returns, its connection closes with
  // nothing of the answer sent, as when a network loses the request. Call
  // from that handler.
  virtual void closeUnanswered(const httplib::Request& request) = 0;
};

struct FrontConnection;

class HttpFront : private httplib::Server, public RequestConnections {
 public:
  HttpFront(FrontLimits limits, FrontPolicy policy);
  ~HttpFront() override;
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Where the routes and handlers are registered, before serve().
  httplib::Server& routes() { return *this; }

  // Listens on `address` and `port` (0: any free port); the port, or the
  // reason it cannot.
  std::variant<int, std::string> bind(const std::string& address, int port);
  // Serves until stop(); call after bind().
  void serve();
  bool serving() const { return serving_.load(); }
  // Safe from any thread, also before serve() runs.
  void stop();

  void closeUnanswered(const httplib::Request& request) override;

 private:
  class Loop;
  friend class Loop;

  // Answers the request whose head `connection` holds, on a worker thread;
  // whether the connection may carry another request.
  bool answer(FrontConnection& connection);
  // Has the HTTP library parse one request before the workers start.
  void primeRequestParser();

  FrontLimits limits_;
  FrontPolicy policy_;
  // The connections whose requests the workers are answering, by the
  // client's address and port, which is all a handler knows of them.
  Mutex answeringMutex_;
  std::map<std::pair<std::string, int>, FrontConnection*> answering_ GUARDED_BY(answeringMutex_);
  int listener_ = -1;
  std::atomic<bool> serving_{false};
  std::unique_ptr<Loop> loop_;
};

}  // namespace ck::http
