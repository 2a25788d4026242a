// Small helpers over file descriptors and paths that several parts of the
// helper share. Those that take a path reach the system through the
// file-system seam.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace ck {

// Owns a descriptor and closes it on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close is seen.
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes at least one byte of non-empty `bytes` and returns how many; -1 on
// an error. A non-blocking descriptor that is full is waited on, not failed:
// a parent may hand down such a descriptor.
ssize_t writeSome(int fd, std::string_view bytes);

// Writes all of `bytes`, however the kernel splits them; false on an error,
// after which an unknown part of `bytes` has been written.
bool writeAll(int fd, std::string_view bytes);

// What `fd` gives until its end, at most `limit` bytes; nothing on an error.
std::optional<std::string> readUpTo(int fd, size_t limit);

// The whole content of the regular file at `path` when it holds at most
// `maxBytes`, read through `files`; nothing on any failure, for anything but a
// regular file (a FIFO is never waited on) and for a longer file.
std::optional<std::string> readSmallRegularFile(FileSystem& files, const std::string& path,
                                                size_t maxBytes, Links links = Links::kFollow);

// Makes `path` and its missing parents through `files`, each with `mode`
// (less the umask). 0 when `path` is a directory at the end, else the errno
// of the step that failed (ENOTDIR when something else is in the way).
int createDirectories(FileSystem& files, const std::string& path, mode_t mode = 0777);

}  // namespace ck
