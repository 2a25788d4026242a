// The store directory's ownership and modes: note text lives only in files
// that the user alone can read, inside directories only the user can enter.
#pragma once

#include <string>

#include "base/file_system.h"

namespace ck::cloud::local {

// Creates `path` (and missing parents) as 0700, or checks an existing one:
// a directory owned by this user that nobody else can write, narrowed to
// 0700. Throws std::filesystem::filesystem_error naming what is wrong.
void preparePrivateDirectory(FileSystem& files, const std::string& path);

// Makes the open file 0600 when this user owns it; umask aside. Best effort.
void keepFilePrivate(ReadableFile& file);

// Creates the SQLite database file `path` as 0600 when it is missing (SQLite
// gives its -wal and -shm the database's mode, whatever the umask), and
// narrows it and them when this user owns them. Throws
// std::filesystem::filesystem_error with `what` when it cannot be made.
void preparePrivateDatabaseFile(FileSystem& files, const std::string& path,
                                const std::string& what);

// Prepares the store directory and its asset directory, creates the database
// file as 0600 and narrows the files an older helper may have left readable
// to others.
void prepareStoreDirectory(FileSystem& files, const std::string& directory,
                           const std::string& assetDirectory, const std::string& databasePath);

}  // namespace ck::cloud::local
