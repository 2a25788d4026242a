#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/file_system.h"
#include "base/system_path.h"

namespace ck {
namespace {

constexpr size_t kCopyChunk = size_t{1} << 30;
constexpr size_t kBufferBytes = size_t{1} << 20;

// Plain read and write through one buffer, for file systems that refuse
// copy_file_range.
bool copyThroughBuffer(int in, int out) {
  auto buffer = std::make_unique<char[]>(kBufferBytes);
  for (;;) {
    ssize_t got = ::read(in, buffer.get(), kBufferBytes);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!writeAll(out, std::string_view(buffer.get(), static_cast<size_t>(got)))) return false;
  }
}

// In-kernel copy; falls back to the buffer when the kernel cannot copy
// between these files.
bool copyContents(int in, int out) {
  bool copiedAny = false;
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' own positions, so each round
    // resumes where the last ended. If no call comes up short, a 2.5 GiB source takes rounds of 1,
    // 1 and 0.5 GiB, then a 0 that ends the loop.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                       errno == EOPNOTSUPP || errno == EBADF;
    // The fallback is taken only while nothing has been copied, when both positions are still
    // where the caller left them.
    if (!unsupported || copiedAny) return false;
    return copyThroughBuffer(in, out);
  }
}

class SystemWritableFile final : public WritableFile {
 public:
  explicit SystemWritableFile(int fd) : fd_(fd) {}
  bool append(std::string_view bytes) override { return writeAll(fd_.get(), bytes); }
  bool appendFrom(int source) override { return copyContents(source, fd_.get()); }
  bool sync() override { return ::fsync(fd_.get()) == 0; }
  bool close() override { return fd_.close(); }

 private:
  FileDescriptor fd_;
};

std::optional<SystemPath> checked(std::string_view path) {
  auto system = SystemPath::from(path);
  if (!system) errno = EINVAL;
  return system;
}

FileStatus statusFrom(const struct stat& info) {
  return FileStatus{.regular = S_ISREG(info.st_mode),
                    .directory = S_ISDIR(info.st_mode),
                    .owner = info.st_uid,
                    .mode = static_cast<mode_t>(info.st_mode & 07777),
                    .size = static_cast<uint64_t>(info.st_size),
                    .links = static_cast<uint64_t>(info.st_nlink)};
}

std::optional<FileStatus> statusOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return statusFrom(info);
}

// Closes `fd` keeping the errno of what failed before.
void closeKeepingErrno(int fd) {
  int error = errno;
  ::close(fd);
  errno = error;
}

class SystemReadableFile final : public ReadableFile {
 public:
  SystemReadableFile(int fd, FileStatus status) : fd_(fd), status_(status) {}
  const FileStatus& status() const override { return status_; }
  int descriptor() const override { return fd_.get(); }
  bool changeMode(mode_t mode) override { return ::fchmod(fd_.get(), mode) == 0; }

 private:
  FileDescriptor fd_;
  FileStatus status_;
};

class SystemLockedFile final : public LockedFile {
 public:
  SystemLockedFile(int fd, FileStatus status) : fd_(fd), status_(status) {}
  const FileStatus& status() const override { return status_; }
  bool append(std::string_view bytes) override { return writeAll(fd_.get(), bytes); }
  std::optional<std::string> readUpTo(size_t limit) override {
    return ck::readUpTo(fd_.get(), limit);
  }

 private:
  FileDescriptor fd_;
  FileStatus status_;
};

int openForLock(const SystemPath& path, LockOpening opening) {
  constexpr int kAlways = O_NOFOLLOW | O_CLOEXEC;
  switch (opening) {
    case LockOpening::kOpenOrCreate: {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kAlways, 0600);
      struct stat info {};
      // Best effort: a lock file another user owns, or one that cannot be
      // narrowed, still serves for its lock.
      if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
          (info.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600);
      return fd;
    }
    case LockOpening::kCreateNew: {
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | kAlways, 0600);
      if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        closeKeepingErrno(fd);
        ::unlink(path.c_str());
        return -1;
      }
      return fd;
    }
    case LockOpening::kExisting: {
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | kAlways);
      std::optional<FileStatus> info = fd >= 0 ? statusOf(fd) : std::nullopt;
      if (fd >= 0 && (!info || !info->regular || info->owner != ::geteuid())) {
        if (info) errno = EPERM;
        closeKeepingErrno(fd);
        return -1;
      }
      return fd;
    }
  }
  errno = EINVAL;
  return -1;
}

class SystemFileSystem final : public FileSystem {
 public:
  std::unique_ptr<WritableFile> createNew(const std::string& path) override {
    auto target = checked(path);
    if (!target) return nullptr;
    // O_EXCL makes a taken name fail with EEXIST, even if it is a symbolic link; nameWasTaken()
    // relies on that errno.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(target->c_str(), kFlags, 0600);
    if (fd < 0) return nullptr;
    auto file = std::make_unique<SystemWritableFile>(fd);
    // The umask may have taken bits away, never added any; make the mode exact.
    if (::fchmod(fd, 0600) != 0) {
      // Closing and unlinking may overwrite errno, so the value from fchmod is put back for the
      // caller.
      int error = errno;
      file.reset();
      ::unlink(target->c_str());
      errno = error;
      return nullptr;
    }
    return file;
  }

  bool rename(const std::string& from, const std::string& to) override {
    auto source = checked(from), target = checked(to);
    return source && target && ::rename(source->c_str(), target->c_str()) == 0;
  }

  bool exchange(const std::string& a, const std::string& b) override {
#if defined(RENAME_EXCHANGE)
    auto first = checked(a), second = checked(b);
    return first && second &&
           ::renameat2(AT_FDCWD, first->c_str(), AT_FDCWD, second->c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
  }

  bool remove(const std::string& path) override {
    auto target = checked(path);
    return target && ::unlink(target->c_str()) == 0;
  }

  std::unique_ptr<ReadableFile> openForReading(const std::string& path, Links links,
                                               Waits waits) override {
    auto target = checked(path);
    if (!target) return nullptr;
    int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
    if (links == Links::kRefuse) flags |= O_NOFOLLOW;
    if (waits == Waits::kNever) flags |= O_NONBLOCK;
    int fd = ::open(target->c_str(), flags);
    if (fd < 0) return nullptr;
    std::optional<FileStatus> info = statusOf(fd);
    if (!info) {
      closeKeepingErrno(fd);
      return nullptr;
    }
    return std::make_unique<SystemReadableFile>(fd, *info);
  }

  std::optional<FileStatus> status(const std::string& path, Links links) override {
    auto target = checked(path);
    if (!target) return std::nullopt;
    struct stat info {};
    int rc =
        links == Links::kFollow ? ::stat(target->c_str(), &info) : ::lstat(target->c_str(), &info);
    if (rc != 0) return std::nullopt;
    return statusFrom(info);
  }

  std::unique_ptr<LockedFile> lock(const std::string& path, LockOpening opening, LockKind kind,
                                   LockWait wait) override {
    auto target = checked(path);
    if (!target) return nullptr;
    int fd = openForLock(*target, opening);
    if (fd < 0) return nullptr;
    int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
    if (wait == LockWait::kNot) operation |= LOCK_NB;
    int rc;
    do {
      rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    std::optional<FileStatus> info = rc == 0 ? statusOf(fd) : std::nullopt;
    if (info && info->links == 0) errno = ENOENT;
    if (!info || info->links == 0) {
      // A file made here goes again, unless another process holds it: that
      // one removes it.
      if (opening == LockOpening::kCreateNew && rc != 0 && errno != EWOULDBLOCK) {
        int error = errno;
        ::unlink(target->c_str());
        errno = error;
      }
      closeKeepingErrno(fd);
      return nullptr;
    }
    return std::make_unique<SystemLockedFile>(fd, *info);
  }

  bool makeDirectory(const std::string& path, mode_t mode) override {
    auto target = checked(path);
    return target && ::mkdir(target->c_str(), mode) == 0;
  }

  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    auto target = checked(path);
    if (!target) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(target->c_str()), &::closedir);
    if (!directory) return std::nullopt;
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(directory.get());
      if (entry == nullptr) break;
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return std::nullopt;
    return names;
  }

  bool changeMode(const std::string& path, mode_t mode) override {
    auto target = checked(path);
    return target && ::chmod(target->c_str(), mode) == 0;
  }
};

}  // namespace

FileSystem& systemFileSystem() {
  // Never destroyed: threads still running as the process exits may use it.
  static SystemFileSystem* const files = new SystemFileSystem;
  return *files;
}

}  // namespace ck
