#include "cloud/local/asset_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/file_io.h"
#include "base/uuid_text.h"
#include "cloud/local/store_directory.h"

namespace ck::cloud::local {
namespace {

constexpr size_t kCopyChunk = size_t{1} << 30;
constexpr size_t kBufferBytes = size_t{1} << 20;

// Plain read/write through one buffer, for file systems that refuse copy_file_range.
bool copyThroughBuffer(int in, int out) {
  auto buffer = std::make_unique<char[]>(kBufferBytes);
  for (;;) {
    ssize_t got = ::read(in, buffer.get(), kBufferBytes);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

// In-kernel copy; falls back to the buffer when the kernel cannot copy between these files.
bool copyContents(int in, int out) {
  bool copiedAny = false;
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                       errno == EOPNOTSUPP || errno == EBADF;
    if (!unsupported || copiedAny) return false;
    return copyThroughBuffer(in, out);
  }
}

}  // namespace

bool isStoredAssetName(std::string_view name) { return isUUIDText(name); }

std::optional<std::string> AssetFiles::pathOf(std::string_view storedName) const {
  if (!isStoredAssetName(storedName)) return std::nullopt;
  return directory_ + "/" + std::string(storedName);
}

int AssetFiles::createCopy(const std::string& path) const {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT) {
    // Someone removed the asset directory since the store was opened.
    try {
      preparePrivateDirectory(directory_);
    } catch (const std::exception&) {
      return -1;
    }
    fd = ::open(path.c_str(), kFlags, 0600);
  }
  if (fd >= 0) keepFilePrivate(fd);
  return fd;
}

std::string AssetFiles::copyIn(const std::string& sourcePath) const {
  FileDescriptor in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (in.get() < 0 || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw AssetCopyFailure::kSourceUnreadable;

  std::string name = newUUIDString();
  std::string path = directory_ + "/" + name;
  FileDescriptor out(createCopy(path));
  if (out.get() < 0) throw AssetCopyFailure::kStoreWriteFailed;
  bool ok = copyContents(in.get(), out.get());
  // The record that names this copy is committed durably; so must the copy be.
  ok = ok && ::fsync(out.get()) == 0;
  ok = out.close() && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw AssetCopyFailure::kStoreWriteFailed;
  }
  return name;
}

void AssetFiles::remove(const std::vector<std::string>& storedNames) const {
  for (const auto& name : storedNames)
    if (auto path = pathOf(name)) ::unlink(path->c_str());
}

}  // namespace ck::cloud::local
