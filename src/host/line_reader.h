// Splits a byte stream into lines of any length: LF or CR LF ends a line, and a
// last line without a terminator still counts.
#pragma once

#include <memory>
#include <string>

namespace ck {

class LineReader {
 public:
  explicit LineReader(int fd);

  // The next line without its terminator; false at end of input or on a read error.
  bool next(std::string& line);

 private:
  bool fill();
  void takeLine(size_t newline, std::string& line);

  int fd_;
  std::unique_ptr<char[]> chunk_;  // each read lands here first
  std::string buffer_;             // the bytes read and not yet consumed, from start_
  size_t start_ = 0;               // first unconsumed byte of buffer_
  size_t scanned_ = 0;             // bytes after start_ known to hold no line feed
  bool atEnd_ = false;
};

}  // namespace ck
