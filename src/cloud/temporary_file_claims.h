// Files a backend makes in the temporary directory for a while (downloaded
// attachments) are claimed before they are made, so that a helper killed
// meanwhile does not leave them there for good: the next helper on that
// directory removes what a dead one claimed.
#pragma once

#include <optional>
#include <string>

namespace ck::cloud {

class TemporaryFileClaims {
 public:
  virtual ~TemporaryFileClaims() = default;
  // Claims a fresh name in `directory` for a file about to be made there
  // (exclusively, so that a name taken meanwhile fails): its path, or nothing
  // when no file may be made.
  virtual std::optional<std::string> claimNew(const std::string& directory) = 0;
  // Removes a claimed file, if it was made, and lets go of its claim.
  virtual void remove(const std::string& path) = 0;
};

}  // namespace ck::cloud
