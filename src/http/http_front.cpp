#include "http/http_front.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "base/huge_pages.h"
#include "base/mutex.h"
#include "http/chunked_body.h"
#include "http/http_head.h"

namespace ck::http {

using SteadyClock = std::chrono::steady_clock;

// One client connection. The event loop owns it; while a worker answers its
// request, the loop leaves it alone.
struct FrontConnection {
  explicit FrontConnection(int socket) : fd(socket) {}
  ~FrontConnection() { ::close(fd); }
  FrontConnection(const FrontConnection&) = delete;
  FrontConnection& operator=(const FrontConnection&) = delete;

  const int fd;
  std::string remoteAddress;
  int remotePort = 0;
  std::string localAddress;
  int localPort = 0;
  // Received and not yet taken: the next request's head starts it.
  std::string in;
  // The request being answered: its checked head, how many bytes of `in`
  // that head takes, and the largest body its route takes.
  RequestHead head;
  size_t headBytes = 0;
  size_t maxBody = 0;
  size_t served = 0;
  // Some of a head has arrived (its deadline runs), or none since the last
  // answer (the idle deadline runs).
  bool inHead = false;
  bool atWorker = false;
  // The body is being gathered on the loop, its deadlines in `deadline`;
  // past the gathering budget it is not read for now (`paused`).
  bool gathering = false;
  bool paused = false;
  std::unique_ptr<ChunkedBody> chunked;
  size_t gathered = 0;        // body bytes held, counted against the budget
  uint64_t bodyReceived = 0;  // bytes of the body received, framing included
  SteadyClock::time_point bodyStart;
  SteadyClock::time_point lastArrival;
  // What the worker reads as the head, when gathering the body changed it.
  std::string workerHead;
  // A body the worker streams: it takes a place in the workers' share for
  // streams, or waits for one unread (`queued`).
  bool streams = false;
  bool queued = false;
  // The route asked for no answer at all: nothing of it goes out. Set and
  // read by the worker answering the request.
  bool unanswered = false;
  // Answered for the last time: what the client still sends is read and
  // dropped until it closes or the deadline passes, so that closing does not
  // reset the connection under an answer the client has yet to read.
  bool closing = false;
  size_t drained = 0;
  SteadyClock::time_point deadline;
};

namespace {

// Small writes of one answer (status line, headers, a short body) go out as
// one segment; larger bodies are sent from where they lie.
constexpr size_t kCoalesceBytes = 64 * 1024;
constexpr size_t kReceiveBytes = 64 * 1024;
// How long, and how much, a closing connection is drained.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kMaxDrainBytes = 1 << 20;
// A connection's buffer grown past this for a gathered body is let go once
// the body is answered.
constexpr size_t kKeptBufferBytes = 4 * kReceiveBytes;
// A gathered body this long gives its pages back as the worker takes it, a
// step at a time.
constexpr size_t kReleaseFromBytes = 1 << 20;
constexpr size_t kReleaseStep = 256 * 1024;

// Acknowledges what has arrived at once, while the rest of a request is
// awaited. Once a connection has carried an answer the kernel holds back
// acknowledgements for up to 40 ms, hoping to send them with the next
// answer; a client that writes its head and then its body, with Nagle's
// algorithm on, holds the body back until the head is acknowledged, so
// every request after the first on a kept-alive connection would wait out
// that timer. The kernel drops the setting again after a while: set it
// before each wait.
void acknowledgeNow(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// When `bytes` moved since `start` fall behind the least rate `limits` allow.
SteadyClock::time_point keptUpUntil(const FrontLimits& limits, SteadyClock::time_point start,
                                    uint64_t bytes) {
  return start + limits.slowGrace +
         std::chrono::milliseconds(bytes * 1000 / std::max<size_t>(1, limits.minBytesPerSecond));
}

int millisecondsUntil(SteadyClock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60'000));
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

const char* statusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Error";
  }
}

// The request's bytes as cpp-httplib reads them: its head and whatever of its
// body had arrived from the connection's buffer, the rest from the socket
// under the body's deadlines. Never past the request's end, so that what
// follows stays for the next request. Answers are gathered and sent in as
// few segments as they fit.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(FrontConnection& c, const FrontLimits& limits, int stopFd)
      : c_(c), limits_(limits), stopFd_(stopFd), start_(SteadyClock::now()) {
    // The head the worker reads stands in for the one received.
    if (!c_.workerHead.empty()) pos_ = taken_ = c_.headBytes;
  }
  ~ConnectionStream() override { c_.in.erase(0, pos_); }

  bool is_readable() const override { return true; }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* ptr, size_t size) override {
    if (failed_) return -1;
    if (headAt_ < c_.workerHead.size()) {
      size_t n = std::min(size, c_.workerHead.size() - headAt_);
      std::memcpy(ptr, c_.workerHead.data() + headAt_, n);
      headAt_ += n;
      return static_cast<ssize_t>(n);
    }
    uint64_t left = bodyLeft();
    if (left == 0) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, left));
    if (pos_ == c_.in.size() && !receive()) {
      failed_ = true;
      return -1;
    }
    size_t n = std::min(size, c_.in.size() - pos_);
    std::memcpy(ptr, c_.in.data() + pos_, n);
    pos_ += n;
    taken_ += n;
    givePassedPagesBack();
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (c_.unanswered) {
      fail();
      return -1;
    }
    if (failed_) return -1;
    if (out_.size() + size <= kCoalesceBytes) {
      out_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!sendAll(ptr, size)) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remoteAddress;
    port = c_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.localAddress;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

  // Sends what is gathered; false when the answer could not be sent whole.
  bool flush() {
    if (c_.unanswered) return fail();
    return failed_ ? false : out_.empty() || sendAll(nullptr, 0);
  }

  // Whether the request's body was read to its end, so that the next bytes
  // are the next request's.
  bool bodyTaken() const { return !failed_ && bodyLeft() == 0; }

 private:
  // Bytes of the request not yet taken; for a chunked body, as many as its
  // route's limit allows with room for the chunk framing.
  uint64_t bodyLeft() const {
    uint64_t end = c_.headBytes;
    if (c_.head.body == RequestHead::Body::kLength) end += c_.head.contentLength;
    if (c_.head.body == RequestHead::Body::kChunked)
      end += c_.maxBody + c_.maxBody / 16 + kReceiveBytes;
    return end > taken_ ? end - taken_ : 0;
  }

  // A gathered body is handed over from where it lies, and the route keeps
  // its own copy: the pages it has taken go back, so that only one whole
  // copy is held.
  void givePassedPagesBack() {
    if (c_.in.size() < kReleaseFromBytes) return;
    if (!passed_) passed_.emplace(c_.in.data());
    // The last pages go at once: nothing more is coming to gather with them.
    passed_->passed(c_.in.data() + pos_, bodyLeft() > 0 ? kReleaseStep : 0);
  }

  // Waits for more of the body; false when it stalls, falls below the least
  // rate after its grace, ends early, or the server stops.
  bool receive() {
    // Whatever the answer has so far (an interim 100 Continue) goes out
    // before waiting on the client.
    if (!flush()) return false;
    if (pos_ == c_.in.size()) {
      c_.in.clear();
      pos_ = 0;
      passed_.reset();
    }
    acknowledgeNow(c_.fd);
    for (;;) {
      uint64_t bodyBytes = taken_ > c_.headBytes ? taken_ - c_.headBytes : 0;
      int wait = millisecondsUntil(std::min(SteadyClock::now() + limits_.bodyStallTimeout,
                                            keptUpUntil(limits_, start_, bodyBytes)));
      if (wait == 0) return false;
      pollfd fds[2] = {{c_.fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents != 0) return false;
      size_t had = c_.in.size();
      c_.in.resize(had + kReceiveBytes);
      ssize_t n = ::recv(c_.fd, c_.in.data() + had, kReceiveBytes, 0);
      c_.in.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n > 0) return true;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    }
  }

  // Sends the gathered bytes, then `more`, waiting while the client's window
  // is full but no longer than the write timeout at a time.
  bool sendAll(const char* more, size_t moreSize) {
    if (sent_ == 0) writeStart_ = SteadyClock::now();
    iovec parts[2] = {{out_.data(), out_.size()}, {const_cast<char*>(more), moreSize}};
    int first = out_.empty() ? 1 : 0;
    while (first < 2) {
      msghdr message{};
      message.msg_iov = parts + first;
      message.msg_iovlen = static_cast<size_t>(2 - first);
      ssize_t n = ::sendmsg(c_.fd, &message, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail();
        int wait = millisecondsUntil(std::min(SteadyClock::now() + limits_.writeTimeout,
                                              keptUpUntil(limits_, writeStart_, sent_)));
        if (wait == 0) return fail();
        pollfd fds[2] = {{c_.fd, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents != 0) return fail();
        continue;
      }
      auto sent = static_cast<size_t>(n);
      sent_ += sent;
      while (first < 2 && sent >= parts[first].iov_len) sent -= parts[first++].iov_len;
      if (first < 2) {
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
        parts[first].iov_len -= sent;
      }
    }
    out_.clear();
    return true;
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  FrontConnection& c_;
  const FrontLimits& limits_;
  const int stopFd_;
  const SteadyClock::time_point start_;
  size_t headAt_ = 0;                  // next byte of c_.workerHead to hand over
  size_t pos_ = 0;                     // next byte of c_.in to hand over
  std::optional<PassedPages> passed_;  // of c_.in, once it holds a long body
  uint64_t taken_ = 0;                 // bytes of this request handed over, head included
  std::string out_;
  SteadyClock::time_point writeStart_;
  uint64_t sent_ = 0;  // bytes of the answer sent
  bool failed_ = false;
};

}  // namespace

// The event loop: accepts up to the connection cap, reads heads, gathers the
// bodies routes parse in memory, refuses or queues each request for the
// workers, and takes connections back from them.
class HttpFront::Loop {
 public:
  explicit Loop(HttpFront& front)
      : front_(front),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Loop() {
    ::close(epoll_);
    ::close(wake_);
    ::close(stop_);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Readable for good once the front is stopping.
  int stopFd() const { return stop_; }
  bool stopping() const { return stopping_.load(); }

  void stop() {
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
  }

  void run() {
    listener_ = front_.listener_;
    watch(wake_);
    watch(stop_);
    watch(listener_);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < std::max<size_t>(1, front_.limits_.workers); ++i)
      workers.emplace_back([this] { work(); });
    std::vector<epoll_event> events(64);
    while (!stopping_) {
      int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                           millisecondsToNextDeadline());
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n && !stopping_; ++i) {
        int fd = events[static_cast<size_t>(i)].data.fd;
        if (fd == wake_) {
          takeBackFromWorkers();
        } else if (fd == listener_) {
          acceptAll();
        } else if (auto it = connections_.find(fd); it != connections_.end()) {
          onReadable(*it->second);
        }
      }
      expireDeadlines();
    }
    {
      MutexLock lock(mutex_);
      shutdown_ = true;
      jobs_.clear();
    }
    queued_.notifyAll();
    for (std::thread& worker : workers) worker.join();
    connections_.clear();
  }

 private:
  void watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
  void unwatch(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

  void acceptAll() {
    const FrontLimits& limits = front_.limits_;
    for (;;) {
      // At the cap, a connection that only waits for its next request makes
      // room for a client with one to send.
      if (connections_.size() >= limits.maxConnections) {
        if (!clientWaiting()) return;
        if (!closeLongestIdle()) {
          // The listen queue holds the next clients until one closes or idles.
          pauseListener(SteadyClock::time_point::max());
          return;
        }
      }
      sockaddr_storage peer{};
      socklen_t peerSize = sizeof peer;
      int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerSize,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: wait for a connection to close rather than
        // spin on a listener that stays readable.
        if (errno == EMFILE || errno == ENFILE)
          pauseListener(SteadyClock::now() + std::chrono::milliseconds(100));
        return;
      }
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      auto c = std::make_unique<FrontConnection>(fd);
      addressOf(peer, c->remoteAddress, c->remotePort);
      sockaddr_storage local{};
      socklen_t localSize = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0)
        addressOf(local, c->localAddress, c->localPort);
      c->deadline = SteadyClock::now() + limits.idleTimeout;
      watch(fd);
      connections_.emplace(fd, std::move(c));
    }
  }

  bool clientWaiting() const {
    pollfd listener{listener_, POLLIN, 0};
    return ::poll(&listener, 1, 0) == 1;
  }

  // Closes the connection idle the longest between requests; false when
  // every one is in the middle of a request. A connection whose bytes have
  // arrived but not yet been read has begun a request: the loop may see the
  // next client before it sees those bytes.
  bool closeLongestIdle() {
    FrontConnection* idlest = nullptr;
    for (const auto& [fd, c] : connections_)
      if (!c->atWorker && !c->inHead && !c->closing && !c->gathering && !c->queued &&
          !bytesWaiting(fd) && (!idlest || c->deadline < idlest->deadline))
        idlest = c.get();
    if (idlest) close(*idlest);
    return idlest != nullptr;
  }

  static bool bytesWaiting(int fd) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
  }

  // No accepting until a connection closes, or until `retry`.
  void pauseListener(SteadyClock::time_point retry) {
    listenerRetry_ = retry;
    if (listenerPaused_) return;
    unwatch(listener_);
    listenerPaused_ = true;
  }

  // When a connection closes or waits idle again: the listen queue may move.
  void resumeListener() {
    if (!listenerPaused_) return;
    watch(listener_);
    listenerPaused_ = false;
  }

  void close(FrontConnection& c) {
    if (c.paused) std::erase(pausedGathering_, &c);
    if (c.queued) std::erase(queuedStreams_, &c);
    forgetGathered(c);
    unwatch(c.fd);
    connections_.erase(c.fd);
    resumeListener();
  }

  void onReadable(FrontConnection& c) {
    char scratch[16 * 1024];
    if (c.closing) {
      ssize_t n = ::recv(c.fd, scratch, sizeof scratch, 0);
      if (n > 0) c.drained += static_cast<size_t>(n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || c.drained > kMaxDrainBytes)
        close(c);
      return;
    }
    if (c.gathering) return gatherMore(c);
    ssize_t n = ::recv(c.fd, scratch, sizeof scratch, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return close(c);
    if (n > 0) c.in.append(scratch, static_cast<size_t>(n));
    takeHead(c);
  }

  // Starts on the request whose head `c.in` may now hold in full.
  void takeHead(FrontConnection& c) {
    const FrontLimits& limits = front_.limits_;
    // Empty lines before a request are tolerated, as HTTP asks.
    size_t blank = 0;
    while (c.in.compare(blank, 2, "\r\n") == 0) blank += 2;
    c.in.erase(0, blank);
    // Blank lines alone leave the idle deadline where it was.
    if (c.in.empty()) return;
    auto now = SteadyClock::now();
    if (!c.inHead) {
      c.inHead = true;
      c.deadline = now + limits.headTimeout;
    }
    std::string_view seen(c.in.data(), std::min(c.in.size(), limits.maxHeadBytes));
    size_t end = seen.find("\r\n\r\n");
    if (end == std::string_view::npos) {
      // A line ended by a bare LF would never end the head: refused now.
      for (size_t i = seen.find('\n'); i != std::string_view::npos; i = seen.find('\n', i + 1))
        if (i == 0 || seen[i - 1] != '\r')
          return refuse(c, 400, "a line of the request head has a bare CR or LF");
      if (c.in.size() >= limits.maxHeadBytes)
        return refuse(
            c, 431,
            "the request head is larger than " + std::to_string(limits.maxHeadBytes) + " bytes");
      acknowledgeNow(c.fd);
      return;
    }
    auto checked = checkRequestHead(seen.substr(0, end + 4), limits.maxHeaderCount);
    if (auto* refusal = std::get_if<HeadRefusal>(&checked))
      return refuse(c, refusal->status, refusal->reason);
    RequestHead& head = std::get<RequestHead>(checked);
    size_t maxBody = front_.policy_.maxBody(head.method, head.path);
    // A chunked body announces no length, but a route that takes none
    // cannot take one.
    bool tooLarge = head.body == RequestHead::Body::kLength
                        ? head.contentLength > maxBody
                        : head.body == RequestHead::Body::kChunked && maxBody == 0;
    if (tooLarge)
      return refuse(c, 413,
                    "the request body may hold at most " + std::to_string(maxBody) + " bytes");
    c.head = std::move(head);
    c.headBytes = end + 4;
    c.maxBody = maxBody;
    c.inHead = false;
    startBody(c);
  }

  // A body the route parses in memory is gathered here first; one it
  // streams is read by the worker, within the workers' share for streams.
  void startBody(FrontConnection& c) {
    bool hasBody = c.head.body == RequestHead::Body::kChunked ||
                   (c.head.body == RequestHead::Body::kLength && c.head.contentLength > 0);
    if (!hasBody) return toWorker(c);
    const FrontPolicy& policy = front_.policy_;
    if (policy.gathersBody && policy.gathersBody(c.head.method, c.head.path))
      return startGathering(c);
    c.streams = true;
    if (streamsAtWorkers_ < streamShare()) {
      ++streamsAtWorkers_;
      return toWorker(c);
    }
    c.queued = true;
    unwatch(c.fd);
    queuedStreams_.push_back(&c);
  }

  size_t streamShare() const {
    size_t workers = std::max<size_t>(1, front_.limits_.workers);
    size_t kept = front_.limits_.workersKeptFromStreams;
    return workers > kept ? workers - kept : 1;
  }

  void startQueuedStreams() {
    while (!queuedStreams_.empty() && streamsAtWorkers_ < streamShare()) {
      FrontConnection* c = queuedStreams_.front();
      queuedStreams_.pop_front();
      c->queued = false;
      ++streamsAtWorkers_;
      toWorker(*c);
    }
  }

  void toWorker(FrontConnection& c) {
    c.atWorker = true;
    unwatch(c.fd);
    {
      MutexLock lock(mutex_);
      jobs_.push_back(&c);
    }
    queued_.notifyOne();
  }

  // The buffer takes the head and the whole body without growing: the
  // announced length, or for a chunked body the route's limit, whose pages
  // cost nothing until written.
  void startGathering(FrontConnection& c) {
    c.gathering = true;
    c.bodyStart = c.lastArrival = SteadyClock::now();
    c.bodyReceived = 0;
    if (c.head.expectsContinue) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)!::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    std::string early = c.in.substr(c.headBytes);
    c.in.resize(c.headBytes);
    if (c.head.body == RequestHead::Body::kChunked) {
      c.chunked = std::make_unique<ChunkedBody>(c.maxBody);
      c.in.reserve(c.headBytes + c.maxBody + kReceiveBytes + early.size());
    } else {
      c.in.reserve(c.headBytes + std::max<size_t>(c.head.contentLength, early.size()));
    }
    takeBody(c, early);
    if (c.gathering) acknowledgeNow(c.fd);
  }

  void gatherMore(FrontConnection& c) {
    if (gatheredBytes_ >= front_.limits_.gatherBudgetBytes) return pauseGathering(c);
    size_t want = receiveBuffer_.size();
    // Never past the body's end, so that the buffer is not regrown.
    if (!c.chunked)
      want = std::min<uint64_t>(want, c.head.contentLength - (c.in.size() - c.headBytes));
    ssize_t n = ::recv(c.fd, receiveBuffer_.data(), want, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      return close(c);
    if (n < 0) return;
    takeBody(c, std::string_view(receiveBuffer_.data(), static_cast<size_t>(n)));
    if (c.gathering) acknowledgeNow(c.fd);
  }

  // Adds `bytes` of the body to the connection's buffer; hands the request
  // to a worker once the body is whole, refuses it when its framing is
  // wrong or it passes the route's limit.
  void takeBody(FrontConnection& c, std::string_view bytes) {
    c.bodyReceived += bytes.size();
    if (!bytes.empty()) c.lastArrival = SteadyClock::now();
    if (c.chunked) {
      auto took = c.chunked->take(bytes, c.in);
      if (auto* refusal = std::get_if<HeadRefusal>(&took))
        return refuse(c, refusal->status, refusal->reason);
      size_t length = c.in.size() - c.headBytes;
      account(c, length);
      if (c.chunked->ended()) {
        // What follows is the next request's.
        c.in.append(bytes.substr(std::get<size_t>(took)));
        return bodyGathered(c, length);
      }
    } else {
      c.in.append(bytes);
      size_t length = c.in.size() - c.headBytes;
      account(c, static_cast<size_t>(std::min<uint64_t>(length, c.head.contentLength)));
      if (length >= c.head.contentLength) return bodyGathered(c, c.head.contentLength);
    }
    c.deadline = bodyDeadline(c);
  }

  // A chunked body reaches the worker as one of known length, and one the
  // client wanted a 100 Continue for, as one that wants none.
  void bodyGathered(FrontConnection& c, uint64_t length) {
    c.gathering = false;
    if (c.chunked || c.head.expectsContinue) {
      c.workerHead = headOfGatheredBody(std::string_view(c.in).substr(0, c.headBytes), length);
      c.head.body = RequestHead::Body::kLength;
      c.head.contentLength = length;
      c.head.expectsContinue = false;
    }
    c.chunked.reset();
    toWorker(c);
  }

  // When the body stalls, or after its grace falls behind the least rate.
  SteadyClock::time_point bodyDeadline(const FrontConnection& c) const {
    const FrontLimits& limits = front_.limits_;
    return std::min(c.lastArrival + limits.bodyStallTimeout,
                    keptUpUntil(limits, c.bodyStart, c.bodyReceived));
  }

  void account(FrontConnection& c, size_t gathered) {
    gatheredBytes_ += gathered - c.gathered;
    c.gathered = gathered;
  }

  // The connection's gathered body is let go: others may be read again.
  void forgetGathered(FrontConnection& c) {
    gatheredBytes_ -= c.gathered;
    c.gathered = 0;
    if (gatheredBytes_ >= front_.limits_.gatherBudgetBytes) return;
    for (FrontConnection* paused : pausedGathering_) {
      paused->paused = false;
      watch(paused->fd);
    }
    pausedGathering_.clear();
  }

  void pauseGathering(FrontConnection& c) {
    c.paused = true;
    unwatch(c.fd);
    pausedGathering_.push_back(&c);
  }

  void stopGathering(FrontConnection& c) {
    if (c.paused) {
      std::erase(pausedGathering_, &c);
      c.paused = false;
      watch(c.fd);
    }
    c.gathering = false;
    c.chunked.reset();
    forgetGathered(c);
  }

  // Answers with the front's own error, closes the sending side and drains.
  void refuse(FrontConnection& c, int status, const std::string& reason) {
    auto [type, body] = front_.policy_.refusal(status, reason);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) +
                         "\r\nContent-Type: " + type +
                         "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
    // Small enough for any socket buffer: one try, no waiting.
    (void)!::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    beginClosing(c);
  }

  void beginClosing(FrontConnection& c) {
    stopGathering(c);
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    // Refused mid-head: the linger deadline that follows closes it, and
    // must not refuse it again (and linger anew) for as long as the client
    // keeps it open.
    c.inHead = false;
    c.in.clear();
    c.in.shrink_to_fit();
    c.deadline = SteadyClock::now() + kLingerTime;
  }

  void takeBackFromWorkers() {
    uint64_t count = 0;
    (void)!::read(wake_, &count, sizeof count);
    std::vector<std::pair<FrontConnection*, bool>> done;
    {
      MutexLock lock(mutex_);
      done.swap(done_);
    }
    for (auto [c, keep] : done) {
      c->atWorker = false;
      c->workerHead.clear();
      forgetGathered(*c);
      if (c->in.capacity() > kKeptBufferBytes) c->in = std::string(c->in);
      if (c->streams) {
        c->streams = false;
        --streamsAtWorkers_;
        startQueuedStreams();
      }
      watch(c->fd);
      if (!keep) {
        beginClosing(*c);
        continue;
      }
      c->inHead = false;
      c->deadline = SteadyClock::now() + front_.limits_.idleTimeout;
      resumeListener();
      // A request the client sent before this answer may be waiting whole.
      takeHead(*c);
    }
  }

  int millisecondsToNextDeadline() const {
    auto next = SteadyClock::now() + std::chrono::seconds(60);
    for (const auto& [fd, c] : connections_)
      if (!c->atWorker && !c->queued) next = std::min(next, c->deadline);
    if (listenerPaused_) next = std::min(next, listenerRetry_);
    return millisecondsUntil(next);
  }

  void expireDeadlines() {
    auto now = SteadyClock::now();
    std::vector<FrontConnection*> expired;
    for (const auto& [fd, c] : connections_)
      if (!c->atWorker && !c->queued && c->deadline <= now) expired.push_back(c.get());
    for (FrontConnection* c : expired) {
      if (c->inHead)
        refuse(*c, 408, "the request head did not arrive in time");
      else if (c->gathering)
        refuse(*c, 408, "the request body did not arrive in time");
      else
        close(*c);
    }
    // Out of descriptors earlier and none closed since: try again.
    if (listenerPaused_ && listenerRetry_ <= now) resumeListener();
  }

  void work() {
    for (;;) {
      FrontConnection* c = nullptr;
      {
        MutexLock lock(mutex_);
        while (!shutdown_ && jobs_.empty()) queued_.wait(mutex_);
        if (shutdown_) return;
        c = jobs_.front();
        jobs_.pop_front();
      }
      bool keep = front_.answer(*c);
      {
        MutexLock lock(mutex_);
        done_.emplace_back(c, keep);
      }
      uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
  }

  HttpFront& front_;
  const int epoll_;
  const int wake_;  // a worker gave a connection back
  const int stop_;
  std::atomic<bool> stopping_{false};
  int listener_ = -1;
  bool listenerPaused_ = false;
  SteadyClock::time_point listenerRetry_;
  std::map<int, std::unique_ptr<FrontConnection>> connections_;
  std::vector<char> receiveBuffer_ = std::vector<char>(kReceiveBytes);
  // Bytes of gathered bodies held, and the connections not read meanwhile.
  size_t gatheredBytes_ = 0;
  std::vector<FrontConnection*> pausedGathering_;
  // Streamed bodies at the workers, and those waiting their turn.
  size_t streamsAtWorkers_ = 0;
  std::deque<FrontConnection*> queuedStreams_;

  Mutex mutex_;
  CondVar queued_;
  std::deque<FrontConnection*> jobs_ GUARDED_BY(mutex_);
  std::vector<std::pair<FrontConnection*, bool>> done_ GUARDED_BY(mutex_);
  bool shutdown_ GUARDED_BY(mutex_) = false;
};

HttpFront::HttpFront(FrontLimits limits, FrontPolicy policy)
    : limits_(limits), policy_(std::move(policy)), loop_(std::make_unique<Loop>(*this)) {
  // What cpp-httplib says in each answer's Keep-Alive header.
  set_keep_alive_max_count(limits_.maxRequestsPerConnection);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count());
}

HttpFront::~HttpFront() {
  stop();
  if (listener_ >= 0) ::close(listener_);
}

std::variant<int, std::string> HttpFront::bind(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int error = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); error != 0)
    return "cannot resolve " + address + ": " + ::gai_strerror(error);
  std::string why = "no address to listen on";
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 &&
        ::listen(fd, static_cast<int>(limits_.listenBacklog)) == 0) {
      listener_ = fd;
      break;
    }
    why = std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (listener_ < 0) return why;
  // cpp-httplib sends a provider's body only while it takes the server for
  // listening, which it reads from this.
  svr_sock_ = listener_;
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
  std::string ip;
  int boundPort = 0;
  addressOf(bound, ip, boundPort);
  return boundPort;
}

namespace {

// One request line the HTTP library refuses before any route or handler runs
// but its error handler; what it answers goes nowhere.
class RefusedRequestStream final : public httplib::Stream {
 public:
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, kRequest.size() - pos_);
    std::memcpy(ptr, kRequest.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  static constexpr std::string_view kRequest = "UNKNOWN / HTTP/1.1\r\n\r\n";
  size_t pos_ = 0;
};

}  // namespace

// The library builds its table of methods on the first request it parses.
// That first build is safe from any thread, but a thread checker cannot see
// the library's own guard, so the first use is kept to one thread here.
void HttpFront::primeRequestParser() {
  RefusedRequestStream stream;
  bool clientCloses = false;
  process_request(stream, true, clientCloses, nullptr);
}

void HttpFront::serve() {
  if (listener_ < 0 || loop_->stopping()) return;
  primeRequestParser();
  serving_ = true;
  loop_->run();
  serving_ = false;
}

void HttpFront::stop() {
  // Bodies from providers stop too.
  svr_sock_ = INVALID_SOCKET;
  loop_->stop();
}

void HttpFront::closeUnanswered(const httplib::Request& request) {
  MutexLock lock(answeringMutex_);
  auto found = answering_.find({request.remote_addr, request.remote_port});
  if (found != answering_.end()) found->second->unanswered = true;
}

bool HttpFront::answer(FrontConnection& c) {
  ++c.served;
  c.unanswered = false;
  const std::pair<std::string, int> client{c.remoteAddress, c.remotePort};
  {
    MutexLock lock(answeringMutex_);
    answering_[client] = &c;
  }
  // A chunked body's end is not known here: the connection ends with it.
  bool last = !c.head.keepAlive || c.served >= limits_.maxRequestsPerConnection ||
              c.head.body == RequestHead::Body::kChunked || loop_->stopping();
  ConnectionStream stream(c, limits_, loop_->stopFd());
  bool clientCloses = false;
  bool answered = process_request(stream, last, clientCloses, nullptr);
  {
    MutexLock lock(answeringMutex_);
    answering_.erase(client);
  }
  bool sent = stream.flush();
  return answered && sent && !last && !clientCloses && stream.bodyTaken();
}

}  // namespace ck::http
