#include "cloud/web/auth_token_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "base/file_name_key.h"

namespace ck::cloud::web {
namespace {

bool isControlByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::optional<std::string> tokenInFile(std::string_view bytes) {
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  if (bytes.ends_with('\r')) bytes.remove_suffix(1);
  if (!isKeepableToken(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string tokenKey(std::string_view containerID, std::string_view environment) {
  std::string key;
  key.reserve(containerID.size() + 1 + environment.size());
  key.append(containerID).append("+").append(environment);
  return key;
}

// The token's file and its lock file differ only in their extension.
std::string fileNameOf(std::string_view containerID, std::string_view environment,
                       const char* extension) {
  return fileNameForKey("web-auth-token-", tokenKey(containerID, environment), extension);
}

std::string pathIn(const std::string& stateDir, const std::string& name) {
  return (std::filesystem::path(stateDir) / name).string();
}

// Destroying it gives the lock up.
class LockedTurn final : public AuthTokenKeeper::Turn {
 public:
  explicit LockedTurn(std::unique_ptr<LockedFile> file) : file_(std::move(file)) {}

 private:
  std::unique_ptr<LockedFile> file_;
};

}  // namespace

bool isKeepableToken(std::string_view token) {
  return !token.empty() && token.size() < kMaxAuthTokenFileBytes &&
         std::none_of(token.begin(), token.end(), isControlByte);
}

std::string authTokenFileName(std::string_view containerID, std::string_view environment) {
  return fileNameOf(containerID, environment, ".txt");
}

AuthTokenFile::AuthTokenFile(const std::string& stateDir, std::string_view containerID,
                             std::string_view environment, FileSystem& files)
    : path_(pathIn(stateDir, authTokenFileName(containerID, environment))),
      lockPath_(pathIn(stateDir, fileNameOf(containerID, environment, ".lock"))),
      files_(files) {}

std::optional<std::string> AuthTokenFile::current() {
  // Not through a link: our own file is never one.
  auto bytes = readSmallRegularFile(files_, path_, kMaxAuthTokenFileBytes, Links::kRefuse);
  if (!bytes) return std::nullopt;
  return tokenInFile(*bytes);
}

bool AuthTokenFile::replace(const std::string& token) {
  if (!isKeepableToken(token)) return false;
  // A new token comes with every answer: flushing each to the disk would
  // cost more than the call itself on a fast link. The rename still swaps
  // whole files; after a crash an older token at worst asks for a sign-in.
  return replaceFileAtomically(files_, path_, token + "\n", Durability::kLeftToTheSystem);
}

bool AuthTokenFile::forget() { return files_.remove(path_) || errno == ENOENT; }

std::unique_ptr<AuthTokenKeeper::Turn> AuthTokenFile::takeTurn() {
  auto file = files_.lock(lockPath_, LockOpening::kOpenOrCreate, LockKind::kExclusive,
                          LockWait::kUntilFree);
  if (!file) return nullptr;
  return std::make_unique<LockedTurn>(std::move(file));
}

}  // namespace ck::cloud::web
