#include "host/line_writer.h"

#include <unistd.h>

#include <cerrno>

#include "core/json_write.h"

namespace ck {

void LineWriter::emitLine(const Map& message) {
  std::optional<std::string> text = writeJson(message);
  if (!text) {
    writeAll(kBadEmitLine);
    return;
  }
  text->push_back('\n');
  writeAll(*text);
}

void LineWriter::writeAll(std::string_view bytes) {
  std::lock_guard hold(lock_);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace ck
