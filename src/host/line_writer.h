// Writes one message as one line on a file descriptor. Lines from different
// threads never interleave: one lock is held across each line's write.
#pragma once

#include <mutex>
#include <string_view>

#include "core/value.h"

namespace ck {

// Written in place of a message that cannot be serialised.
inline constexpr std::string_view kBadEmitLine = "{\"ok\":false,\"error\":\"bad-emit\"}\n";

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  void emitLine(const Map& message);

 private:
  int fd_;
  std::mutex lock_;
};

}  // namespace ck
