#include "push/spill_file.h"

#include <cerrno>

#include "base/new_file.h"
#include "base/uuid_text.h"

namespace ck {
namespace {

constexpr std::string_view kFinalPrefix = "cv-ck-", kFinalSuffix = ".txt";
constexpr std::string_view kPartialPrefix = ".cv-ck-", kPartialSuffix = ".partial";

bool hasForm(std::string_view name, std::string_view prefix, std::string_view suffix) {
  return name.size() == prefix.size() + kUUIDTextLength + suffix.size() &&
         name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix &&
         isUUIDText(name.substr(prefix.size(), kUUIDTextLength));
}

}  // namespace

std::string newPartialSpillName() {
  return std::string(kPartialPrefix) + newUUIDString() + std::string(kPartialSuffix);
}

// The file's name is listed by the registry before the file exists, so that
// whatever moment the helper dies at, the next one finds and removes it.
std::optional<std::string> writeSpillFile(const std::string& directory, std::string_view content,
                                          SpillRegistry& registry) {
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    std::string partialName = newPartialSpillName();
    std::string finalName = std::string(kFinalPrefix) + newUUIDString() + std::string(kFinalSuffix);
    std::string partial = directory + "/" + partialName, finalPath = directory + "/" + finalName;
    if (!registry.claim(directory, partialName, finalName)) return std::nullopt;
    // Created exclusively and never through a link, so another user of a
    // shared temporary directory cannot redirect the write.
    auto failure = writeNewFile(registry.files(), partial, content, Durability::kLeftToTheSystem);
    if (failure) {
      // A failed write removed its own file; a file that was already there
      // is not ours and is never unlinked.
      registry.forget(partial);
      if (nameWasTaken(*failure)) continue;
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
