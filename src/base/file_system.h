// The file-system calls with which the helper and the server touch files of
// their own (the token files, spill files and their owner files, the store's
// directories, asset copies and lock files, uploads) and the files a caller
// names for reading, behind a seam: the product uses the system's, and tests
// stand in one that makes any single call fail the way a full or failing
// disk, or a file system that refuses, would.
//
// Every call reports failure as the system does: false (or null) with errno
// set to the reason.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ck {

// The kinds of call, for a test that picks one to fail.
enum class FileCall {
  kCreate,
  kWrite,
  kSync,
  kClose,
  kRename,
  kExchange,
  kRemove,
  kOpenForReading,
  kStatus,
  kLock,
  kMakeDirectory,
  kListDirectory,
  kChangeMode,
};

// What the system says of a file.
struct FileStatus {
  bool regular = false;
  bool directory = false;
  uid_t owner = 0;
  // The permission bits, set-id and sticky bits included.
  mode_t mode = 0;
  uint64_t size = 0;
  // Names the file has; none once it was removed while still open.
  uint64_t links = 0;
};

// Whether a call on a path that is a symbolic link follows it.
enum class Links { kFollow, kRefuse };
// Whether opening a FIFO waits for a writer, and reads from it for bytes.
enum class Waits { kNever, kForWriter };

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

// A file open for reading, closed when destroyed.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // As the file was when opened.
  virtual const FileStatus& status() const = 0;
  // To read from; owned by this object.
  virtual int descriptor() const = 0;
  // Sets the file's mode (permission bits) through the open file.
  virtual bool changeMode(mode_t mode) = 0;
};

// A file held locked for as long as this object lives. The lock is the
// system's advisory one on the whole file, between processes: it never keeps
// out a process that does not ask for it.
class LockedFile {
 public:
  virtual ~LockedFile() = default;
  // As the file was once locked.
  virtual const FileStatus& status() const = 0;
  // Appends all of `bytes` (not for a file opened with kExisting).
  virtual bool append(std::string_view bytes) = 0;
  // What the file holds from where reading stands, at most `limit` bytes.
  virtual std::optional<std::string> readUpTo(size_t limit) = 0;
};

enum class LockKind { kShared, kExclusive };
// Whether taking a lock that another holds waits or fails (EWOULDBLOCK).
enum class LockWait { kUntilFree, kNot };
// Which file FileSystem::lock opens. Never through a symbolic link.
enum class LockOpening {
  // A lock file used only for its lock: made 0600 when missing, narrowed to
  // 0600 when this user owns it.
  kOpenOrCreate,
  // A new file, made exclusively as createNew does, opened for appending.
  kCreateNew,
  // A file that must already be there, opened for reading and never waited
  // on; refused (EPERM) unless it is a regular file of this user.
  kExisting,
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

  // Opens whatever is at `path` for reading, and takes its status.
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& path, Links links,
                                                       Waits waits = Waits::kNever) = 0;
  // The status of whatever is at `path`.
  virtual std::optional<FileStatus> status(const std::string& path, Links links) = 0;
  // Opens the file at `path` as `opening` says and locks it, retrying when
  // a signal interrupts the wait. Fails (ENOENT) when the file lost its name
  // before the lock was taken: a lock on it would guard nothing.
  virtual std::unique_ptr<LockedFile> lock(const std::string& path, LockOpening opening,
                                           LockKind kind, LockWait wait) = 0;
  // Makes one directory with `mode` (less the umask); EEXIST when anything
  // is at `path` already.
  virtual bool makeDirectory(const std::string& path, mode_t mode) = 0;
  // The names in a directory, without "." and "..", in no particular order.
  virtual std::optional<std::vector<std::string>> listDirectory(const std::string& path) = 0;
  // Sets the mode (permission bits) of whatever is at `path`, following a
  // link.
  virtual bool changeMode(const std::string& path, mode_t mode) = 0;
};

// The system's calls. A path holding a NUL byte fails with EINVAL instead of
// naming whatever precedes the NUL.
FileSystem& systemFileSystem();

}  // namespace ck
