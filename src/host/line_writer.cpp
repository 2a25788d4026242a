#include "host/line_writer.h"

#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/json_write.h"

namespace ck {

void LineWriter::emitLine(const Map& message) {
  // The lock is held across every piece, so that the line reaches the
  // descriptor whole; a failed write is dropped: nobody could hear of it.
  std::lock_guard hold(lock_);
  JsonSink write = [this](std::string_view piece) { ck::writeAll(fd_, piece); };
  if (!writeJsonLine(message, write)) ck::writeAll(fd_, kBadEmitLine);
}

}  // namespace ck
