// A chunked request body taken apart as its bytes arrive, its framing checked
// at each step: a size that is not hexadecimal, one no body could have, a
// chunk that does not end where its size says, or a chunk that would take the
// body past its route's limit is refused the moment it is seen, rather than
// waited on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/http_head.h"

namespace ck::http {

class ChunkedBody {
 public:
  explicit ChunkedBody(size_t maxBody) : maxBody_(maxBody) {}

  // Appends to `out` the body's bytes that `bytes` carries; how many of
  // `bytes` it took (all of them unless the body ended within them), or why
  // the body is refused.
  std::variant<size_t, HeadRefusal> take(std::string_view bytes, std::string& out);

  bool ended() const { return part_ == Part::kEnded; }

 private:
  enum class Part { kSize, kData, kDataEnd, kTrailer, kEnded };

  // The size line or trailer line in `line_` is whole.
  std::optional<HeadRefusal> endLine();
  std::optional<HeadRefusal> takeSize(std::string_view line);

  const size_t maxBody_;
  Part part_ = Part::kSize;
  std::string line_;  // the line so far, or the CRLF after a chunk's bytes
  uint64_t chunkLeft_ = 0;
  size_t length_ = 0;  // the body's bytes so far
  size_t trailerBytes_ = 0;
};

}  // namespace ck::http
