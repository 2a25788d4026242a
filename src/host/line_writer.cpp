#include "host/line_writer.h"

#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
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
  ck::writeAll(fd_, bytes);  // a failed write is dropped: nobody could hear of it
}

}  // namespace ck
