/*
 * Creates or checks the store's directories and database file and narrows their modes to the
 * current user. The store directory comes first, since the asset directory and the files lie
 * inside it. Failures to create or inspect are thrown as filesystem_error, which
 * Store::prepareDirectory turns into a StoreFailure, whereas narrowing a file is attempted without
 * reporting the outcome.
 */
#include "cloud/local/store_directory.h"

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

void makeDirectory(FileSystem& files, const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty())
    if (int error = createDirectories(files, parent))
      fail(parent, "cannot create directories", error);
  // An existing path of any kind passes here; preparePrivateDirectory then checks that it is a
  // directory.
  if (!files.makeDirectory(path, kPrivateDirectory) && errno != EEXIST)
    fail(path, "cannot create the local cloud store directory", errno);
}

void tightenFileIfPresent(FileSystem& files, const std::string& path) {
  // A file that cannot be opened, be it missing or a symbolic link, is passed over silently.
  if (auto file = files.openForReading(path, Links::kRefuse)) keepFilePrivate(*file);
}

}  // namespace

void preparePrivateDirectory(FileSystem& files, const std::string& path) {
  makeDirectory(files, path);
  // Links are followed, so the owner and mode checked are those of the directory a link points to.
  // The files inside are opened with links refused.
  std::optional<FileStatus> info = files.status(path, Links::kFollow);
  if (!info) fail(path, "cannot inspect the store directory", errno);
  if (!info->directory) fail(path, "the store path is not a directory", ENOTDIR);
  if (info->owner != ::geteuid()) refuse(path, "it belongs to another user");
  // Mode 0755 passes and is narrowed to 0700 below, while 0775 is refused because the group can
  // write.
  if ((info->mode & (S_IWGRP | S_IWOTH)) != 0)
    refuse(path, "other users can write it (remove their write permission)");
  if (info->mode != kPrivateDirectory && !files.changeMode(path, kPrivateDirectory))
    fail(path, "cannot make the store directory private", errno);
}

void keepFilePrivate(ReadableFile& file) {
  const FileStatus& info = file.status();
  // Another user's file is left as it is, since only its owner may change the mode.
  if (info.owner == ::geteuid() && info.mode != kPrivateFile) file.changeMode(kPrivateFile);
}

void preparePrivateDatabaseFile(FileSystem& files, const std::string& path,
                                const std::string& what) {
  std::unique_ptr<ReadableFile> database = files.openForReading(path, Links::kRefuse);
  if (!database && errno == ENOENT) {
    // Made empty here so that its mode is ours, not SQLite's.
    std::unique_ptr<WritableFile> created = files.createNew(path);
    // EEXIST means that another process made the file since the first open, which is as good as
    // having made it here. The second open then supplies the readable handle that the checks below
    // need.
    if (created ? !created->close() : errno != EEXIST) fail(path, what, errno);
    database = files.openForReading(path, Links::kRefuse);
  }
  if (!database) fail(path, what, errno);
  // SQLite could not open a directory for writing either.
  if (database->status().directory) fail(path, what, EISDIR);
  keepFilePrivate(*database);
  // The database's companion files exist only at times, so a missing one is no failure.
  for (const char* suffix : {"-wal", "-shm"}) tightenFileIfPresent(files, path + suffix);
}

void prepareStoreDirectory(FileSystem& files, const std::string& directory,
                           const std::string& assetDirectory, const std::string& databasePath) {
  preparePrivateDirectory(files, directory);
  preparePrivateDirectory(files, assetDirectory);
  preparePrivateDatabaseFile(files, databasePath, "cannot create the local cloud database");
  tightenFileIfPresent(files, directory + "/assets.lock");
}

}  // namespace ck::cloud::local
