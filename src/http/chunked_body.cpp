/*
 * Decodes a chunked body byte by byte for its framing and in runs for its data, keeping its place
 * in part_ and line_ so that input may be split anywhere between calls. The stages go from size to
 * data to the CRLF after it and back, until a zero size leads to the trailers. On a refusal, `out`
 * may already hold decoded bytes.
 */
#include "http/chunked_body.h"

#include <algorithm>
#include <optional>

#include "base/hex_text.h"

namespace ck::http {
namespace {

// A size line, with any extensions, and all trailer lines together.
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxTrailerBytes = 8 * 1024;

HeadRefusal malformed(std::string reason) { return HeadRefusal{400, std::move(reason)}; }

}  // namespace

std::variant<size_t, HeadRefusal> ChunkedBody::take(std::string_view bytes, std::string& out) {
  size_t at = 0;
  while (at < bytes.size() && part_ != Part::kEnded) {
    if (part_ == Part::kData) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, bytes.size() - at));
      out.append(bytes.data() + at, n);
      at += n;
      length_ += n;
      chunkLeft_ -= n;
      if (chunkLeft_ == 0) part_ = Part::kDataEnd;
      continue;
    }
    char c = bytes[at++];
    line_ += c;
    if (part_ == Part::kDataEnd) {
      // Compares only as much of the CRLF as has arrived: "\r" after one byte, "\r\n" after two,
      // even across calls.
      if (line_ != std::string_view("\r\n").substr(0, line_.size()))
        return malformed("a chunk does not end where its size says");
      if (line_.size() == 2) {
        line_.clear();
        part_ = Part::kSize;
      }
      continue;
    }
    if (c == '\n') {
      if (line_.size() < 2 || line_[line_.size() - 2] != '\r')
        return malformed("a line of the chunked body has a bare LF");
      line_.resize(line_.size() - 2);
      if (auto refusal = endLine()) return *refusal;
      // Cleared only after endLine(), which reads it; the CRLF check after the chunk's data counts
      // on starting empty.
      line_.clear();
    } else if (line_.size() > kMaxLineBytes) {
      return malformed("a line of the chunked body is longer than " +
                       std::to_string(kMaxLineBytes) + " bytes");
    }
  }
  return at;
}

std::optional<HeadRefusal> ChunkedBody::endLine() {
  if (part_ == Part::kSize) return takeSize(line_);
  // A trailer line; an empty one ends the body. The trailers are dropped.
  if (line_.empty()) {
    part_ = Part::kEnded;
    return std::nullopt;
  }
  // The 2 restores the CRLF already cut off, so "x: 1" counts as 6 bytes.
  trailerBytes_ += line_.size() + 2;
  if (trailerBytes_ > kMaxTrailerBytes)
    return malformed("the chunked body's trailers are larger than " +
                     std::to_string(kMaxTrailerBytes) + " bytes");
  return std::nullopt;
}

std::optional<HeadRefusal> ChunkedBody::takeSize(std::string_view line) {
  uint64_t size = 0;
  size_t digits = 0;
  for (; digits < line.size() && hexDigitValue(line[digits]) >= 0; ++digits) {
    // Past 2^63-1 no body could be that long: the size is not one.
    if (size > (uint64_t{1} << 59) - 1) return malformed("a chunk size is out of range");
    // "1a" gives 1, then 1 * 16 + 10 = 26. The bound above keeps the result within 2^63-1, so it
    // cannot wrap.
    size = size * 16 + static_cast<uint64_t>(hexDigitValue(line[digits]));
  }
  if (digits == 0) return malformed("a chunk size is not hexadecimal");
  std::string_view rest = line.substr(digits);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() != ';')
    return malformed("a chunk size is followed by something other than an extension");
  // The subtraction below cannot wrap, as each accepted chunk fits what was left: with a limit of
  // 100 and 90 bytes held, size "a" (10) passes and "b" (11) gets 413.
  if (size == 0) {
    part_ = Part::kTrailer;
  } else if (size > maxBody_ - length_) {
    return HeadRefusal{413,
                       "the request body may hold at most " + std::to_string(maxBody_) + " bytes"};
  } else {
    chunkLeft_ = size;
    part_ = Part::kData;
  }
  return std::nullopt;
}

}  // namespace ck::http
