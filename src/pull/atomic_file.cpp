/*
 * Writes the bytes to a temporary file beside the target, syncs it and renames it over the target,
 * so that a reader finds the old content or the new, not a mixture.
 */
#include "pull/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace ck {

bool replaceFileAtomically(const std::string& path, std::string_view bytes) {
  // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600.
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  // Close comes first in the expression, so the descriptor is released even when the write has
  // failed.
  written = ::close(fd) == 0 && written;
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace ck
