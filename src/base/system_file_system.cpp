/*
 * Implements the file-system seam on POSIX calls. Paths first pass through checked(), which
 * reports a refused string as EINVAL, so it looks like a failed system call to the caller.
 * createNew() returns a writer wrapped around the new descriptor; its append() writes bytes from
 * memory, while appendFrom() tries an in-kernel copy before falling back to a buffer.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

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
};

}  // namespace

FileSystem& systemFileSystem() {
  static SystemFileSystem files;
  return files;
}

}  // namespace ck
