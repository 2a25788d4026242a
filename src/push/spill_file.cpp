#include "push/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.h"
#include "base/uuid_text.h"

namespace ck {
namespace {

constexpr int kCreateAttempts = 4;
constexpr std::string_view kFinalPrefix = "cv-ck-", kFinalSuffix = ".txt";
constexpr std::string_view kPartialPrefix = ".cv-ck-", kPartialSuffix = ".partial";

bool hasForm(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() == prefix.size() + kUUIDTextLength + suffix.size() &&
         name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix &&
         isUUIDText(name.substr(prefix.size(), kUUIDTextLength));
}

}  // namespace

// The file's name is listed by the registry before the file exists, so that
// whatever moment the helper dies at, the next one finds and removes it.
std::optional<std::string> writeSpillFile(const std::string& directory, std::string_view content,
                                          SpillRegistry& registry) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string partialName =
        std::string(kPartialPrefix) + newUUIDString() + std::string(kPartialSuffix);
    std::string finalName = std::string(kFinalPrefix) + newUUIDString() + std::string(kFinalSuffix);
    std::string partial = directory + "/" + partialName, finalPath = directory + "/" + finalName;
    if (!registry.claim(directory, partialName, finalName)) return std::nullopt;
    // O_EXCL with O_NOFOLLOW refuses any file or link already there, so
    // another user of a shared temporary directory cannot redirect the write.
    FileDescriptor fd(
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      int error = errno;
      registry.forget(partial);  // not ours: never unlinked
      if (error == EEXIST) continue;
      return std::nullopt;
    }
    // The umask may have taken bits away, never added any; make the mode exact.
    bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), content);
    if (!fd.close() || !written) {
      registry.remove(partial);
      return std::nullopt;
    }
    if (!registry.rename(partial, finalPath)) return std::nullopt;
    return finalPath;
  }
  return std::nullopt;
}

bool isSpillFileName(std::string_view name) {
  return hasForm(name, kFinalPrefix, kFinalSuffix) || hasForm(name, kPartialPrefix, kPartialSuffix);
}

}  // namespace ck
