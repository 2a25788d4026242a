// Writes one message as one line on a file descriptor. Lines from different
// threads never interleave: one lock is held across each line's write.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include "base/mutex.h"
#include "base/value.h"

namespace ck {

// Written in place of a message that cannot be serialised.
inline constexpr std::string_view kBadEmitLine = "{\"ok\":false,\"error\":\"bad-emit\"}\n";

class LineWriter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LineWriter(int fd) : fd_(fd) {}

  void emitLine(const Map& message) EXCLUDES(lock_);

  // From now on nothing more is written, not even the rest of a line in
  // progress. Does not wait for the lock: a write may be blocked for good on
  // a host that stopped reading.
  void holdForGood();

  // While a line is being written: when its last bytes went out (or when it
  // began). Nothing while no line is in progress.
  std::optional<Clock::time_point> waitingSince() const;

 private:
  // Writes one piece in slices; false once the output failed or is held.
  bool writePiece(std::string_view piece) REQUIRES(lock_);
  void noteProgress();

  int fd_;
  Mutex lock_;
  std::atomic<bool> held_{false};
  std::atomic<Clock::rep> progressAt_{0};  // 0: no line in progress
};

}  // namespace ck
