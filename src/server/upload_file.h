// The file an upload streams into: private, its SHA-256 computed on the way,
// and gone again unless the upload completes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/sha256.h"
#include "server/asset_links.h"

namespace ck::server {

class UploadFile {
 public:
  // Creates the fresh 0600 file `path` in `directory` through `files`,
  // making the directory (0700) again when it has gone. Throws
  // std::system_error when neither works.
  UploadFile(FileSystem& files, const std::string& directory, std::string path);
  // Removes the file unless keep() succeeded.
  ~UploadFile();
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;

  // Appends `bytes`; false when the write or the digest fails.
  bool append(std::string_view bytes);
  int64_t size() const { return size_; }
  // Closes the file and leaves it in place for the caller: its path, size
  // and Base64 SHA-256. Nothing, with the file removed, on failure.
  std::optional<UploadedAsset> keep();

 private:
  void discard();

  FileSystem& files_;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  int64_t size_ = 0;
  Sha256 digest_;
  bool kept_ = false;
};

}  // namespace ck::server
