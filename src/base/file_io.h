// Small helpers over file descriptors and paths that several parts of the
// helper share. Every function here that hands a path to the system takes it
// through SystemPath, so a path holding a NUL byte fails instead of naming
// whatever precedes the NUL.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
// `maxBytes`; nothing on any failure, for anything but a regular file (a FIFO
// is never waited on) and for a longer file.
std::optional<std::string> readSmallRegularFile(std::string_view path, size_t maxBytes);

// Makes `path` and its missing parents; failures are ignored.
void createDirectories(std::string_view path);

}  // namespace ck
