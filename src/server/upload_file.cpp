/*
 * Streams an upload into a new file while digesting the same bytes, then hands the file over or
 * deletes it. append() feeds digest and file together, keep() finishes both, and the destructor
 * discards whatever was not kept.
 */
#include "server/upload_file.h"

#include <cerrno>
#include <system_error>

#include "base/base64.h"
#include "cloud/local/store_directory.h"

namespace ck::server {

UploadFile::UploadFile(FileSystem& files, const std::string& directory, std::string path)
    : files_(files), path_(std::move(path)) {
  file_ = files_.createNew(path_);
  if (!file_ && errno == ENOENT) {
    // Someone removed the upload directory since the server started.
    cloud::local::preparePrivateDirectory(files_, directory);
    file_ = files_.createNew(path_);
  }
  if (!file_) throw std::system_error(errno, std::generic_category(), "cannot create an upload");
}

UploadFile::~UploadFile() {
  if (!kept_) discard();
}

// Runs twice after a failed keep(), there and in the destructor, since kept_ is still false.
void UploadFile::discard() {
  file_.reset();
  files_.remove(path_);
}

bool UploadFile::append(std::string_view bytes) {
  // Once keep() or discard() has run, file_ is null and further bytes are refused.
  if (!file_ || !digest_.update(bytes) || !file_->append(bytes)) return false;
  size_ += static_cast<int64_t>(bytes.size());
  return true;
}

std::optional<UploadedAsset> UploadFile::keep() {
  std::optional<Sha256Digest> digest = file_ ? digest_.finish() : std::nullopt;
  bool closed = file_ && file_->close();
  if (!digest || !closed) {
    discard();
    return std::nullopt;
  }
  file_.reset();
  kept_ = true;
  return UploadedAsset{path_, size_, base64Encode(digestBytes(*digest))};
}

}  // namespace ck::server
