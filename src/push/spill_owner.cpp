#include "push/spill_owner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/new_file.h"
#include "push/spill_file.h"

namespace ck {
namespace {

constexpr std::string_view kOwnerPrefix = ".cv-ck-owner-";
// A list longer than this is not one of ours.
constexpr size_t kMaxListBytes = 64 << 20;

// Locks the new file and makes sure it still has its name: a helper sweeping
// the directory may have taken it, unlocked, for a dead helper's file between
// its creation and the lock.
bool lockFresh(int fd) {
  struct stat st {};
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

void removeListed(int dirFd, std::string_view list) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string name(list.substr(start, end - start));
    // Only names of the spill form, so a damaged list cannot name other files.
    if (isSpillFileName(name)) ::unlinkat(dirFd, name.c_str(), 0);
    start = end + 1;
  }
}

}  // namespace

std::unique_ptr<SpillOwnerFile> SpillOwnerFile::create(const std::string& directory) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    std::string path = directory + "/" + std::string(kOwnerPrefix) + newUUIDString();
    int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return nullptr;
    if (fd < 0) continue;
    if (lockFresh(fd)) return std::make_unique<SpillOwnerFile>(fd, std::move(path));
    ::close(fd);
  }
  return nullptr;
}

bool SpillOwnerFile::list(std::string_view firstName, std::string_view secondName) {
  std::string lines;
  lines.append(firstName).append("\n").append(secondName).append("\n");
  return writeAll(fd_.get(), lines);
}

void SpillOwnerFile::remove() { ::unlink(path_.c_str()); }

bool isSpillOwnerFileName(std::string_view name) {
  return name.size() == kOwnerPrefix.size() + kUUIDTextLength && name.starts_with(kOwnerPrefix) &&
         isUUIDText(name.substr(kOwnerPrefix.size()));
}

void removeIfOwnerDied(int dirFd, const char* name) {
  // O_NONBLOCK: a FIFO planted under such a name must not hang the start.
  FileDescriptor fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  removeListed(dirFd, readUpTo(fd.get(), kMaxListBytes).value_or(""));
  // Still locked: a helper that has just made this file finds it unlinked.
  ::unlinkat(dirFd, name, 0);
}

}  // namespace ck
