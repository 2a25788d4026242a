// Splits a byte stream into lines of any length: LF or CR LF ends a line, and a
// last line without a terminator still counts.
#pragma once

#include <string>

namespace ck {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its terminator; false at end of input or on a read error.
  bool next(std::string& line);

 private:
  bool fill();
  void takeLine(size_t newline, std::string& line);

  int fd_;
  std::string buffer_;  // its whole size is usable space
  size_t start_ = 0;    // first unconsumed byte of buffer_
  size_t end_ = 0;      // end of the bytes read so far
  size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool atEnd_ = false;
};

}  // namespace ck
