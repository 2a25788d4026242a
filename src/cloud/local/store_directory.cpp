/*
 * Creates or checks the store's directories and files and narrows their modes to the current user.
 * A directory that fails a check, or a database file that cannot be opened, ends the preparation
 * with a filesystem_error; the other files are narrowed when they can be opened and passed over
 * otherwise.
 */
#include "cloud/local/store_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"

namespace ck::cloud::local {
namespace {

constexpr mode_t kPrivateDirectory = 0700;
constexpr mode_t kPrivateFile = 0600;

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw std::filesystem::filesystem_error("refusing the local cloud store directory: " + why, path,
                                          std::make_error_code(std::errc::permission_denied));
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

void makeDirectory(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Missing parents get default modes under the umask; only the last directory is created as 0700.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // An existing path of whatever kind is no failure here: preparePrivateDirectory inspects it
  // next.
  if (::mkdir(path.c_str(), kPrivateDirectory) != 0 && errno != EEXIST)
    fail(path, "cannot create the local cloud store directory", errno);
}

void tightenFileIfPresent(const std::string& path) {
  // O_NONBLOCK keeps a FIFO of this name from blocking the open, and O_NOFOLLOW makes it fail on a
  // symlink.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() >= 0) keepFilePrivate(fd.get());
}

}  // namespace

void preparePrivateDirectory(const std::string& path) {
  makeDirectory(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail(path, "cannot inspect the store directory", errno);
  if (!S_ISDIR(info.st_mode)) fail(path, "the store path is not a directory", ENOTDIR);
  if (info.st_uid != ::geteuid()) refuse(path, "it belongs to another user");
  // For example, 0775 is refused (0775 & 0022 = 0020), while 0755 passes and is narrowed to 0700
  // below.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    refuse(path, "other users can write it (remove their write permission)");
  if ((info.st_mode & 07777) != kPrivateDirectory && ::chmod(path.c_str(), kPrivateDirectory) != 0)
    fail(path, "cannot make the store directory private", errno);
}

void keepFilePrivate(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) return;
  if ((info.st_mode & 07777) != kPrivateFile) ::fchmod(fd, kPrivateFile);
}

void prepareStoreDirectory(const std::string& directory, const std::string& assetDirectory,
                           const std::string& databasePath) {
  // The store directory goes first: as a missing parent of the asset directory it would be created
  // with default modes.
  preparePrivateDirectory(directory);
  preparePrivateDirectory(assetDirectory);
  // The mode argument counts only when the file is created, so keepFilePrivate follows for an
  // existing one. SQLite takes an empty file as a new database.
  FileDescriptor database(
      ::open(databasePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
  if (database.get() < 0) fail(databasePath, "cannot create the local cloud database", errno);
  keepFilePrivate(database.get());
  for (const char* suffix : {"-wal", "-shm"}) tightenFileIfPresent(databasePath + suffix);
  tightenFileIfPresent(directory + "/assets.lock");
}

}  // namespace ck::cloud::local
