/*
 * Streams an upload to a private file while hashing it, so the digest is ready without reading the
 * file back. The constructor opens the file, append feeds the digest and the file together, and
 * keep closes it and hands it to the caller; on any other path the destructor removes it.
 */
#include "server/upload_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/uuid_text.h"
#include "cloud/local/store_directory.h"

namespace ck::server {
namespace {

// O_EXCL and O_NOFOLLOW make this fail rather than open a file or symbolic link already at that
// path.
int createPrivateFile(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

UploadFile::UploadFile(const std::string& directory)
    : path_(directory + "/" + newUUIDString() + ".upload"),
      digest_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  fd_ = createPrivateFile(path_);
  if (fd_ < 0 && errno == ENOENT) {
    // Someone removed the upload directory since the server started.
    cloud::local::preparePrivateDirectory(directory);
    fd_ = createPrivateFile(path_);
  }
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create an upload");
  cloud::local::keepFilePrivate(fd_);
  if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so the file must be removed here.
    discard();
    throw std::system_error(ENOMEM, std::generic_category(), "cannot start an upload's digest");
  }
}

UploadFile::~UploadFile() {
  if (!kept_) discard();
}

// Can run twice, from keep() and then the destructor: fd_ is -1 by then, so nothing is closed
// again.
void UploadFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

bool UploadFile::append(std::string_view bytes) {
  if (fd_ < 0) return false;
  if (EVP_DigestUpdate(digest_.get(), bytes.data(), bytes.size()) != 1 || !writeAll(fd_, bytes))
    return false;
  // Counts only bytes that were both hashed and written.
  size_ += static_cast<int64_t>(bytes.size());
  return true;
}

std::optional<UploadedAsset> UploadFile::keep() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool finished = fd_ >= 0 && EVP_DigestFinal_ex(digest_.get(), digest, &length) == 1;
  // The result of close matters, since a delayed write error can surface there.
  bool closed = fd_ >= 0 && ::close(fd_) == 0;
  fd_ = -1;
  if (!finished || !closed) {
    discard();
    return std::nullopt;
  }
  kept_ = true;
  std::string_view raw(reinterpret_cast<const char*>(digest), length);
  return UploadedAsset{path_, size_, base64Encode(raw)};
}

}  // namespace ck::server
