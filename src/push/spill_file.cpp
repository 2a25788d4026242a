#include "push/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>

#include "core/file_io.h"

namespace ck {
namespace {

constexpr int kCreateAttempts = 4;

// Creates a new private file under an unguessable name. O_EXCL with
// O_NOFOLLOW refuses any file or link already there, so another user of a
// shared temporary directory cannot redirect the write.
int createPrivateFile(const std::string& directory, std::string& path) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    path = directory + "/.cv-ck-" + newUUIDString() + ".partial";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool fillAndClose(int fd, std::string_view content) {
  // The umask may have taken bits away, never added any; make the mode exact.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, content);
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::string newUUIDString() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::optional<std::string> writeSpillFile(const std::string& directory, std::string_view content) {
  std::string partial;
  int fd = createPrivateFile(directory, partial);
  if (fd < 0) return std::nullopt;
  std::string finalPath = directory + "/cv-ck-" + newUUIDString() + ".txt";
  if (!fillAndClose(fd, content) || ::rename(partial.c_str(), finalPath.c_str()) != 0) {
    ::unlink(partial.c_str());
    return std::nullopt;
  }
  return finalPath;
}

}  // namespace ck
