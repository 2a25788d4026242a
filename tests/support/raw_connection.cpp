/*
 * Talks to a local server over a TCP socket, using poll to give each read a deadline. receive
 * appends what arrives to received_, and the reading methods differ in when they stop and what
 * they take from it. Bytes beyond one answer stay there for the next, so answers to requests sent
 * back to back can be read in turn.
 */
#include "support/raw_connection.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ck::testing {

RawConnection::RawConnection(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // fd_ is set only after a successful connect, so a refused port leaves connected() false.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    fd_ = fd;
  } else if (fd >= 0) {
    ::close(fd);
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that could end
    // the test.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RawConnection::receive(std::chrono::steady_clock::time_point until) {
  if (ended_) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{fd_, POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[64 * 1024];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Set on close or error but not on a timeout; closedWithin and untilClosed rely on that
      // difference.
      ended_ = true;  // closed, or reset
      return false;
    }
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  }
}

std::optional<RawConnection::Answer> RawConnection::readAnswer(std::chrono::milliseconds within) {
  // One deadline covers head and body together.
  auto until = std::chrono::steady_clock::now() + within;
  size_t headEnd;
  while ((headEnd = received_.find("\r\n\r\n")) == std::string::npos)
    if (!receive(until)) return std::nullopt;
  Answer answer;
  answer.head = received_.substr(0, headEnd + 2);
  if (answer.head.rfind("HTTP/1.", 0) == 0 && answer.head.size() > 12)
    answer.status = std::stoi(answer.head.substr(9, 3));
  // Stays 0 without a Content-Length, which gives an empty body. The search includes the preceding
  // CRLF, so it matches only at the start of a header line.
  size_t length = 0;
  std::string lowered = answer.head;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
  if (size_t at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::stoul(lowered.substr(at + 17));
  while (received_.size() < headEnd + 4 + length)
    if (!receive(until)) return std::nullopt;
  answer.body = received_.substr(headEnd + 4, length);
  received_.erase(0, headEnd + 4 + length);
  return answer;
}

bool RawConnection::closedWithin(std::chrono::milliseconds within) {
  auto until = std::chrono::steady_clock::now() + within;
  received_.clear();
  while (receive(until)) received_.clear();
  return ended_;
}

std::optional<std::string> RawConnection::untilClosed(std::chrono::milliseconds within) {
  auto until = std::chrono::steady_clock::now() + within;
  while (receive(until)) {
  }
  // After a timeout the bytes stay in received_ for a later call.
  if (!ended_) return std::nullopt;
  return std::move(received_);
}

// Each header line must bring its own CRLF, since the last one added here forms the blank line.
std::string requestHead(std::string_view requestLine, std::string_view headerLines, bool host) {
  std::string head(requestLine);
  head += "\r\n";
  if (host) head += "Host: 127.0.0.1\r\n";
  head += headerLines;
  head += "\r\n";
  return head;
}

}  // namespace ck::testing
