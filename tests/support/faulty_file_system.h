// A file system that passes every call to the system's but fails the ones a
// test picks, as a full or failing disk would: by kind of call, optionally
// only on paths holding some text, and either every such call or only the
// nth. A failed call does nothing but set errno, except close, which still
// releases the file (as the system's close does when it reports an error).
// Calls on an open file (a write, a change of mode) count on the path it was
// opened at.
#pragma once

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/mutex.h"

namespace ck::testing {

struct FileFault {
  FileFault(FileCall failing, int errorNumber, std::string inPath = "",
            std::optional<int> onlyNth = std::nullopt)
      : call(failing), error(errorNumber), pathPart(std::move(inPath)), nth(onlyNth) {}

  FileCall call;
  int error;
  // Only calls on a path holding this text (for a file: the path it was
  // created at); empty for every path.
  std::string pathPart;
  // Only the nth matching call, counting from 1; nothing for every one.
  std::optional<int> nth;
};

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real = systemFileSystem()) : real_(real) {}

  void inject(FileFault fault) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    faults_.push_back({std::move(fault), 0});
  }
  // Calls of `call` made so far, failed ones included.
  int calls(FileCall call) const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
  }
  // Calls of `call` made so far on a path holding `pathPart`.
  int calls(FileCall call, std::string_view pathPart) const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return static_cast<int>(std::count_if(made_.begin(), made_.end(), [&](const auto& made) {
      return made.first == call && made.second.find(pathPart) != std::string::npos;
    }));
  }
  // Calls failed so far by an injected fault.
  int failed() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return failed_;
  }

  std::unique_ptr<WritableFile> createNew(const std::string& path) override {
    if (fails(FileCall::kCreate, path)) return nullptr;
    std::unique_ptr<WritableFile> file = real_.createNew(path);
    if (!file) return nullptr;
    return std::make_unique<File>(*this, path, std::move(file));
  }
  bool rename(const std::string& from, const std::string& to) override {
    return !fails(FileCall::kRename, from) && real_.rename(from, to);
  }
  bool exchange(const std::string& a, const std::string& b) override {
    return !fails(FileCall::kExchange, a) && real_.exchange(a, b);
  }
  bool remove(const std::string& path) override {
    return !fails(FileCall::kRemove, path) && real_.remove(path);
  }
  std::unique_ptr<ReadableFile> openForReading(const std::string& path, Links links,
                                               Waits waits) override {
    if (fails(FileCall::kOpenForReading, path)) return nullptr;
    std::unique_ptr<ReadableFile> file = real_.openForReading(path, links, waits);
    if (!file) return nullptr;
    return std::make_unique<Readable>(*this, path, std::move(file));
  }
  std::optional<FileStatus> status(const std::string& path, Links links) override {
    if (fails(FileCall::kStatus, path)) return std::nullopt;
    return real_.status(path, links);
  }
  std::unique_ptr<LockedFile> lock(const std::string& path, LockOpening opening, LockKind kind,
                                   LockWait wait) override {
    if (fails(FileCall::kLock, path)) return nullptr;
    std::unique_ptr<LockedFile> file = real_.lock(path, opening, kind, wait);
    if (!file) return nullptr;
    return std::make_unique<Locked>(*this, path, std::move(file));
  }
  bool makeDirectory(const std::string& path, mode_t mode) override {
    return !fails(FileCall::kMakeDirectory, path) && real_.makeDirectory(path, mode);
  }
  std::optional<std::vector<std::string>> listDirectory(const std::string& path) override {
    if (fails(FileCall::kListDirectory, path)) return std::nullopt;
    return real_.listDirectory(path);
  }
  bool changeMode(const std::string& path, mode_t mode) override {
    return !fails(FileCall::kChangeMode, path) && real_.changeMode(path, mode);
  }

 private:
  class File final : public WritableFile {
   public:
    File(FaultyFileSystem& owner, std::string path, std::unique_ptr<WritableFile> real)
        : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
    bool append(std::string_view bytes) override {
      return !owner_.fails(FileCall::kWrite, path_) && real_->append(bytes);
    }
    bool appendFrom(int source) override {
      return !owner_.fails(FileCall::kWrite, path_) && real_->appendFrom(source);
    }
    bool sync() override { return !owner_.fails(FileCall::kSync, path_) && real_->sync(); }
    bool close() override {
      bool closed = real_->close();
      return !owner_.fails(FileCall::kClose, path_) && closed;
    }

   private:
    FaultyFileSystem& owner_;
    std::string path_;
    std::unique_ptr<WritableFile> real_;
  };

  class Readable final : public ReadableFile {
   public:
    Readable(FaultyFileSystem& owner, std::string path, std::unique_ptr<ReadableFile> real)
        : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
    const FileStatus& status() const override { return real_->status(); }
    int descriptor() const override { return real_->descriptor(); }
    bool changeMode(mode_t mode) override {
      return !owner_.fails(FileCall::kChangeMode, path_) && real_->changeMode(mode);
    }

   private:
    FaultyFileSystem& owner_;
    std::string path_;
    std::unique_ptr<ReadableFile> real_;
  };

  class Locked final : public LockedFile {
   public:
    Locked(FaultyFileSystem& owner, std::string path, std::unique_ptr<LockedFile> real)
        : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
    const FileStatus& status() const override { return real_->status(); }
    bool append(std::string_view bytes) override {
      return !owner_.fails(FileCall::kWrite, path_) && real_->append(bytes);
    }
    std::optional<std::string> readUpTo(size_t limit) override { return real_->readUpTo(limit); }

   private:
    FaultyFileSystem& owner_;
    std::string path_;
    std::unique_ptr<LockedFile> real_;
  };

  struct Armed {
    FileFault fault;
    int matched;
  };

  // Counts the call and tells whether a fault takes it, with errno set then.
  bool fails(FileCall call, const std::string& path) {
    std::optional<int> error = match(call, path);
    if (error) errno = *error;
    return error.has_value();
  }

  std::optional<int> match(FileCall call, const std::string& path) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++calls_[call];
    made_.emplace_back(call, path);
    std::optional<int> error;
    for (Armed& armed : faults_) {
      const FileFault& f = armed.fault;
      if (f.call != call || path.find(f.pathPart) == std::string::npos) continue;
      ++armed.matched;
      if (!error && (!f.nth || *f.nth == armed.matched)) error = f.error;
    }
    if (error) ++failed_;
    return error;
  }

  FileSystem& real_;
  mutable Mutex mutex_;
  std::vector<Armed> faults_ GUARDED_BY(mutex_);
  std::map<FileCall, int> calls_ GUARDED_BY(mutex_);
  std::vector<std::pair<FileCall, std::string>> made_ GUARDED_BY(mutex_);
  int failed_ GUARDED_BY(mutex_) = 0;
};

}  // namespace ck::testing
