#include "server/upload_directory.h"

#include <cerrno>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/uuid_text.h"
#include "cloud/local/store_directory.h"

namespace ck::server {
namespace {

constexpr std::string_view kUploadSuffix = ".upload";
constexpr std::string_view kOwnerPrefix = "owner-";
constexpr std::string_view kOwnerSuffix = ".lock";
// A sweep may take a new owner file, not yet locked, for a dead server's.
constexpr int kOwnerNameAttempts = 8;

std::string ownerFileName(std::string_view owner) {
  return std::string(kOwnerPrefix) + std::string(owner) + std::string(kOwnerSuffix);
}

// The owner id of an owner lock file's name; nothing for other names.
std::optional<std::string> ownerOfLockName(std::string_view name) {
  if (!name.starts_with(kOwnerPrefix) || !name.ends_with(kOwnerSuffix)) return std::nullopt;
  name.remove_prefix(kOwnerPrefix.size());
  name.remove_suffix(kOwnerSuffix.size());
  if (!isUUIDText(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> uploadOwnerOf(std::string_view fileName) {
  if (!fileName.ends_with(kUploadSuffix)) return std::nullopt;
  fileName.remove_suffix(kUploadSuffix.size());
  if (isUUIDText(fileName)) return std::string();
  if (fileName.size() != 2 * kUUIDTextLength + 1 || fileName[kUUIDTextLength] != '-' ||
      !isUUIDText(fileName.substr(0, kUUIDTextLength)) ||
      !isUUIDText(fileName.substr(kUUIDTextLength + 1)))
    return std::nullopt;
  return std::string(fileName.substr(0, kUUIDTextLength));
}

UploadDirectory::UploadDirectory(FileSystem& files, std::string path)
    : files_(files), path_(std::move(path)) {
  cloud::local::preparePrivateDirectory(files_, path_);
  sweepLeftovers();
  takeOwnerLock();
}

UploadDirectory::~UploadDirectory() {
  // Removed while still locked: a sweep that opens it meanwhile finds it
  // nameless and leaves it.
  files_.remove(path_ + "/" + ownerFileName(owner_));
}

std::string UploadDirectory::newUploadPath() const {
  return path_ + "/" + owner_ + "-" + newUUIDString() + std::string(kUploadSuffix);
}

void UploadDirectory::takeOwnerLock() {
  for (int attempt = 0; attempt < kOwnerNameAttempts; ++attempt) {
    owner_ = newUUIDString();
    lock_ = files_.lock(path_ + "/" + ownerFileName(owner_), LockOpening::kCreateNew,
                        LockKind::kExclusive, LockWait::kNot);
    if (lock_) return;
    if (errno != EEXIST && errno != ENOENT && errno != EWOULDBLOCK) break;
  }
  throw std::system_error(errno, std::generic_category(), "cannot take an owner lock in " + path_);
}

void UploadDirectory::sweepLeftovers() {
  std::optional<std::vector<std::string>> names = files_.listDirectory(path_);
  if (!names) return;  // nothing to sweep this time
  // Each owner's upload files; an owner is gone unless its lock is held.
  std::map<std::string, std::vector<std::string>> uploadsByOwner;
  for (const std::string& name : *names) {
    if (std::optional<std::string> owner = uploadOwnerOf(name))
      uploadsByOwner[*owner].push_back(name);
    else if (std::optional<std::string> lockOwner = ownerOfLockName(name))
      uploadsByOwner[*lockOwner];
  }
  for (const auto& [owner, uploads] : uploadsByOwner) {
    std::unique_ptr<LockedFile> held;
    if (!owner.empty()) {
      held = files_.lock(path_ + "/" + ownerFileName(owner), LockOpening::kExisting,
                         LockKind::kExclusive, LockWait::kNot);
      // Held by a server still running, or unreadable: left alone. A lock
      // file that is gone leaves its uploads without an owner.
      if (!held && errno != ENOENT) continue;
    }
    for (const std::string& upload : uploads) files_.remove(path_ + "/" + upload);
    if (held) files_.remove(path_ + "/" + ownerFileName(owner));
  }
}

}  // namespace ck::server
