// The user's web auth token kept in the state directory, one file per
// container and environment: a token works only with the container that
// minted it, and the two environments are separate sign-ins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "cloud/web/auth_token_keeper.h"

namespace ck::cloud::web {

// The largest token file read. Tokens are a few hundred bytes; a longer file
// is not one of ours.
inline constexpr size_t kMaxAuthTokenFileBytes = 4096;

// One line that fits the file with its newline: not empty, no control
// bytes, shorter than kMaxAuthTokenFileBytes.
bool isKeepableToken(std::string_view token);

// "web-auth-token-" + the key "<container>+<environment>" cleaned and kept
// within 255 bytes as base/file_name_key.h does + ".txt".
std::string authTokenFileName(std::string_view containerID, std::string_view environment);

// A token is kept only when it is keepable. Anything else read from the file counts
// as no token; a trailing "\n" or "\r\n" is not part of the token.
class AuthTokenFile final : public AuthTokenKeeper {
 public:
  AuthTokenFile(const std::string& stateDir, std::string_view containerID,
                std::string_view environment, FileSystem& files = systemFileSystem());

  const std::string& path() const { return path_; }

  // Nothing unless the path is a regular file itself (a symbolic link could
  // hand some other file's bytes to the network) holding a token.
  std::optional<std::string> current() override;
  // Writes the token and a newline to a new 0600 file that replaces the old
  // one at once; false for a text that is no token or on any failure, with
  // the old file as it was.
  bool replace(const std::string& token) override;
  // True when no file is left at the path, also when there was none.
  bool forget() override;
  // An exclusive lock on a file beside the token's, named with ".lock" in
  // place of ".txt", held by helpers of one state directory one call at a
  // time; nothing when that file cannot be opened (no state directory yet).
  std::unique_ptr<Turn> takeTurn() override;

 private:
  std::string path_;
  std::string lockPath_;
  FileSystem& files_;
};

}  // namespace ck::cloud::web
