#include "push/spill_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"
#include "push/spill_file.h"

namespace ck {
namespace {

// Removes the file when it is ours and nobody holds its lock. The lock is
// kept across the unlink: a helper that has just created the file and not
// yet locked it then fails to lock it, or finds it unlinked, and picks a
// new name.
void removeIfOwnerIsGone(int dirFd, const char* name) {
  // O_NONBLOCK: a FIFO planted under such a name must not hang the start.
  FileDescriptor fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dirFd, name, 0);
}

}  // namespace

void sweepDeadSpillFiles(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir))
    if (isSpillFileName(entry->d_name)) removeIfOwnerIsGone(dirFd, entry->d_name);
  ::closedir(dir);
}

}  // namespace ck
