// A client socket that sends exactly the bytes a test gives, however wrong,
// and reads what comes back: how to show the server meeting requests that no
// HTTP client library would send.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ck::testing {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false once the server stops taking them.
  bool send(std::string_view bytes);

  struct Answer {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;  // as long as its Content-Length says
  };
  // The next whole answer, if it comes within `within`.
  std::optional<Answer> readAnswer(std::chrono::milliseconds within);
  // Whether the server closes the connection within `within`; whatever it
  // sends meanwhile is dropped.
  bool closedWithin(std::chrono::milliseconds within);
  // Every byte not yet read, up to the server's close, if it closes within
  // `within`.
  std::optional<std::string> untilClosed(std::chrono::milliseconds within);

 private:
  // Waits up to `until` for more bytes; false at its end, on close or error.
  bool receive(std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  std::string received_;
  bool ended_ = false;
};

// A request head with the lines given, the Host first unless `host` is false.
std::string requestHead(std::string_view requestLine, std::string_view headerLines = "",
                        bool host = true);

}  // namespace ck::testing
