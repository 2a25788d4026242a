#include "host/line_writer.h"

#include <algorithm>

#include "base/file_io.h"
#include "base/json_write.h"

namespace ck {
namespace {

// At most this much goes to the descriptor per call, so that progress on a
// slowly read line is seen between calls and a held writer stops soon.
constexpr size_t kSlice = 64 << 10;

}  // namespace

void LineWriter::noteProgress() {
  // Never 0, which means idle.
  progressAt_.store(std::max<Clock::rep>(Clock::now().time_since_epoch().count(), 1));
}

bool LineWriter::writePiece(std::string_view piece) {
  while (!piece.empty()) {
    if (held_.load()) return false;
    ssize_t n = writeSome(fd_, piece.substr(0, kSlice));
    if (n <= 0) return false;
    piece.remove_prefix(static_cast<size_t>(n));
    noteProgress();
  }
  return true;
}

void LineWriter::emitLine(const Map& message) {
  // The lock is held across every piece, so that the line reaches the
  // descriptor whole; after a failed piece nothing more of the line is
  // written, and the failure is dropped: nobody could hear of it.
  MutexLock hold(lock_);
  if (held_.load()) return;
  noteProgress();
  JsonSink write = [this](std::string_view piece) {
    // Called back from within writeJsonLine, under the hold above.
    lock_.assertHeld();
    return writePiece(piece);
  };
  if (!writeJsonLine(message, write)) writePiece(kBadEmitLine);
  progressAt_.store(0);
}

void LineWriter::holdForGood() { held_.store(true); }

std::optional<LineWriter::Clock::time_point> LineWriter::waitingSince() const {
  Clock::rep at = progressAt_.load();
  if (at == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(at));
}

}  // namespace ck
