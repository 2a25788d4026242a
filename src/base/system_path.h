// A path as the system will take it. The system reads a path up to its first
// NUL byte, so a string holding one would name some other file: such a string
// is refused, never cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ck {

class SystemPath {
 public:
  // Nothing for a string that holds a NUL byte.
  static std::optional<SystemPath> from(std::string_view path);

  const char* c_str() const { return path_.c_str(); }
  const std::string& str() const { return path_; }

 private:
  explicit SystemPath(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace ck
