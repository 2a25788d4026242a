// The file-system calls with which the helper writes files of its own (the
// token file, spill files, the store's asset copies), behind a seam: the
// product uses the system's, and tests stand in one that makes any single
// call fail the way a full or failing disk would.
//
// Every call reports failure as the system does: false (or null) with errno
// set to the reason.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ck {

// The kinds of call, for a test that picks one to fail.
enum class FileCall { kCreate, kWrite, kSync, kClose, kRename, kExchange, kRemove };

// A file being written. Destroying it closes it if still open, ignoring any
// failure: call close() to see one.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Appends all of `bytes`; false after an unknown part of them was written.
  virtual bool append(std::string_view bytes) = 0;
  // Appends what the open descriptor `source` gives until its end, without
  // holding it in memory.
  virtual bool appendFrom(int source) = 0;
  // Flushes the content to the disk.
  virtual bool sync() = 0;
  virtual bool close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A new file at `path`, readable and writable by its owner only (whatever
  // the umask). Created exclusively and never through a link: anything
  // already at `path` makes it fail with EEXIST.
  virtual std::unique_ptr<WritableFile> createNew(const std::string& path) = 0;
  // Renames over whatever file is at `to`.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Swaps the files at `a` and `b` in one step. Fails where either is
  // missing or the file system cannot swap.
  virtual bool exchange(const std::string& a, const std::string& b) = 0;
  // Unlinks a file (never a directory).
  virtual bool remove(const std::string& path) = 0;
};

// The system's calls. A path holding a NUL byte fails with EINVAL instead of
// naming whatever precedes the NUL.
FileSystem& systemFileSystem();

}  // namespace ck
