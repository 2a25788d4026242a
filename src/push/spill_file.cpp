#include "push/spill_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cerrno>

#include "core/file_io.h"

namespace ck {
namespace {

constexpr int kCreateAttempts = 4;
constexpr std::string_view kFinalPrefix = "cv-ck-", kFinalSuffix = ".txt";
constexpr std::string_view kPartialPrefix = ".cv-ck-", kPartialSuffix = ".partial";

// Holds the new file's lock, and makes sure the file still has its name: a
// helper sweeping the directory may have taken it, unlocked, for a dead
// helper's file between its creation and the lock.
bool lockFresh(int fd) {
  struct stat st {};
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Creates a new private file under an unguessable name, locked. O_EXCL with
// O_NOFOLLOW refuses any file or link already there, so another user of a
// shared temporary directory cannot redirect the write.
int createLockedFile(const std::string& directory, std::string& path) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    path = directory + "/" + std::string(kPartialPrefix) + newUUIDString() +
           std::string(kPartialSuffix);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return -1;
    if (fd < 0) continue;
    if (lockFresh(fd)) return fd;
    ::close(fd);
  }
  return -1;
}

bool isUUIDText(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (dash ? c != '-' : !(std::isdigit(c) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool hasForm(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() == prefix.size() + 36 + suffix.size() &&
         name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix &&
         isUUIDText(name.substr(prefix.size(), 36));
}

}  // namespace

std::string newUUIDString() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::optional<std::string> writeSpillFile(const std::string& directory, std::string_view content,
                                          SpillRegistry& registry) {
  std::string partial;
  int fd = createLockedFile(directory, partial);
  if (fd < 0 || !registry.hold(partial, fd)) return std::nullopt;
  // The umask may have taken bits away, never added any; make the mode exact.
  if (::fchmod(fd, 0600) != 0 || !writeAll(fd, content)) {
    registry.remove(partial);
    return std::nullopt;
  }
  std::string finalPath =
      directory + "/" + std::string(kFinalPrefix) + newUUIDString() + std::string(kFinalSuffix);
  if (!registry.rename(partial, finalPath)) return std::nullopt;
  return finalPath;
}

bool isSpillFileName(std::string_view name) {
  return hasForm(name, kFinalPrefix, kFinalSuffix) || hasForm(name, kPartialPrefix, kPartialSuffix);
}

}  // namespace ck
