// The head of one HTTP/1.x request, checked strictly before anything acts on
// it: one request line, header lines that are well formed, a Host, and a body
// framing that has exactly one reading. Whatever two parties could read two
// ways (a request smuggled inside another) is refused, not guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace ck::http {

struct RequestHead {
  std::string method;
  std::string path;  // the target up to its query
  bool http11 = true;
  // Whether the client wants the connection kept after the answer.
  bool keepAlive = true;
  enum class Body { kNone, kLength, kChunked } body = Body::kNone;
  uint64_t contentLength = 0;  // with Body::kLength
  // The client waits for an interim 100 Continue before it sends the body.
  bool expectsContinue = false;
};

// Why a head is refused: the HTTP status to answer and a reason for people.
struct HeadRefusal {
  int status;
  std::string reason;
};

// `head` runs from the request line through the empty line that ends the
// headers ("...\r\n\r\n"); at most `maxHeaderCount` header lines.
std::variant<RequestHead, HeadRefusal> checkRequestHead(std::string_view head,
                                                        size_t maxHeaderCount);

// A checked `head` as it reads once its body has been gathered whole:
// `length` bytes long, announced by a Content-Length, with no transfer
// coding and no interim answer to wait for.
std::string headOfGatheredBody(std::string_view head, uint64_t length);

}  // namespace ck::http
