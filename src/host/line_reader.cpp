#include "host/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/huge_pages.h"

namespace ck {
namespace {

constexpr size_t kMinFree = 1 << 16;
// A remainder this small is copied out rather than the line, so that a huge
// line is handed over without a copy.
constexpr size_t kSmallTail = 1 << 16;

}  // namespace

bool LineReader::fill() {
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < kMinFree) {
    size_t grown = std::max(buffer_.size() * 2, end_ + kMinFree);
    buffer_.resize(end_);  // only the bytes read so far move to the larger buffer
    reserveWithHugePages(buffer_, grown);
    buffer_.resize(grown);
  }
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  end_ += static_cast<size_t>(n);
  return true;
}

void LineReader::takeLine(size_t end, std::string& line) {
  size_t next = end < end_ ? end + 1 : end;
  size_t length = end - start_;
  if (start_ == 0 && length > kSmallTail && end_ - next <= kSmallTail) {
    // Hand the buffer itself over as the line and keep only the short remainder.
    size_t restLength = end_ - next;
    std::string rest(buffer_.data() + next, restLength);
    line.swap(buffer_);
    line.resize(length);
    rest.resize(std::max(restLength, kMinFree));
    buffer_ = std::move(rest);
    start_ = 0;
    end_ = restLength;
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
    size_t left = end_ - start_ - scanned_;
    if (const void* nl = left ? std::memchr(from, '\n', left) : nullptr) {
      takeLine(static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data()), line);
      return true;
    }
    scanned_ += left;
    if (atEnd_ || !fill()) {
      atEnd_ = true;
      if (start_ >= end_) return false;
      takeLine(end_, line);
      return true;
    }
  }
}

}  // namespace ck
