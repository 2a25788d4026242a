#include "host/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/huge_pages.h"

namespace ck {
namespace {

// Bytes taken from the descriptor per read; a pipe rarely holds more.
constexpr size_t kReadChunk = 1 << 16;
// A growing line's buffer quadruples; once past kLongLine it jumps to at
// least kLongLineReserve. Reserved space that no byte reaches costs no
// memory, while every intermediate buffer costs a copy and fresh pages.
constexpr size_t kGrowth = 4;
constexpr size_t kLongLine = 1 << 20;
constexpr size_t kLongLineReserve = 64 << 20;

size_t grownCapacity(size_t capacity, size_t needed) {
  size_t grown = std::max(capacity * kGrowth, needed);
  return grown > kLongLine ? std::max(grown, kLongLineReserve) : grown;
}
// A remainder this small is copied out rather than the line, so that a huge
// line is handed over without a copy.
constexpr size_t kSmallTail = 1 << 16;

}  // namespace

LineReader::LineReader(int fd) : fd_(fd), chunk_(new char[kReadChunk]) {}

bool LineReader::fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  ssize_t n;
  do {
    n = ::read(fd_, chunk_.get(), kReadChunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  size_t needed = buffer_.size() + static_cast<size_t>(n);
  // Reading into a small chunk and appending touches only the bytes that
  // arrive; reading straight into the buffer would first zero all of it.
  if (needed > buffer_.capacity())
    reserveWithHugePages(buffer_, grownCapacity(buffer_.capacity(), needed));
  buffer_.append(chunk_.get(), static_cast<size_t>(n));
  return true;
}

void LineReader::takeLine(size_t end, std::string& line) {
  size_t next = end < buffer_.size() ? end + 1 : end;
  size_t length = end - start_;
  if (start_ == 0 && length > kSmallTail && buffer_.size() - next <= kSmallTail) {
    // Hand the buffer itself over as the line and keep only the short remainder.
    std::string rest(buffer_, next);
    line.swap(buffer_);
    line.resize(length);
    buffer_ = std::move(rest);
  } else {
    line.assign(buffer_, start_, length);
    start_ = next;
  }
  scanned_ = 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool LineReader::next(std::string& line) {
  for (;;) {
    const char* from = buffer_.data() + start_ + scanned_;
    size_t left = buffer_.size() - start_ - scanned_;
    if (const void* nl = left ? std::memchr(from, '\n', left) : nullptr) {
      takeLine(static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data()), line);
      return true;
    }
    scanned_ += left;
    if (atEnd_ || !fill()) {
      atEnd_ = true;
      if (start_ >= buffer_.size()) return false;
      takeLine(buffer_.size(), line);
      return true;
    }
  }
}

}  // namespace ck
