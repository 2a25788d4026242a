// The store's uploads folder, which every server on the store shares. Each
// server names its upload files after an id of its own and holds an owner
// lock file under that id for its life, so that a server starting removes
// what servers no longer running left there (killed mid-upload, or holding
// receipts nobody used) and never the files of one still serving.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"

namespace ck::server {

class UploadDirectory {
 public:
  // Makes `path` private (creating it when missing), removes the uploads of
  // servers that are gone and takes this server's owner lock. Throws
  // std::exception naming what failed.
  UploadDirectory(FileSystem& files, std::string path);
  // Removes the owner lock file: this server's uploads are gone by then.
  ~UploadDirectory();
  UploadDirectory(const UploadDirectory&) = delete;
  UploadDirectory& operator=(const UploadDirectory&) = delete;

  const std::string& path() const { return path_; }
  // A fresh path for this server's next upload file.
  std::string newUploadPath() const;

 private:
  // Removes the uploads of every owner whose lock nobody holds, and the
  // files of the earlier layout, which named no owner.
  void sweepLeftovers();
  void takeOwnerLock();

  FileSystem& files_;
  const std::string path_;
  std::string owner_;
  std::unique_ptr<LockedFile> lock_;
};

// The parts of an upload file's name "<owner>-<upload>.upload": its owner
// id; empty for a name of the earlier layout ("<upload>.upload"); nothing
// for a name that is not an upload's.
std::optional<std::string> uploadOwnerOf(std::string_view fileName);

}  // namespace ck::server
