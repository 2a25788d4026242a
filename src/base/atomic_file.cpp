#include "base/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/file_io.h"
#include "base/system_path.h"

namespace ck {
namespace {

// A short name in the directory of `path`: the final name may already be as
// long as a name can be, so the temporary one must not grow from it.
std::string temporaryPattern(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return dir + ".tmp-XXXXXX";
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view bytes) {
  auto target = SystemPath::from(path);
  if (!target) return false;
  // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600.
  std::string temporary = temporaryPattern(target->str());
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  FileDescriptor file(fd);
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  written = file.close() && written;
  if (written && ::rename(temporary.c_str(), target->c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace ck
