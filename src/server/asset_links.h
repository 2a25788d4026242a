// What the database routes need of the asset transfers: the uploads that
// receipts stand for, and download links for stored copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ck::server {

// A file uploaded through an upload URL and not yet expired.
struct UploadedAsset {
  std::string path;          // the uploaded bytes, a private file of the server
  int64_t size = 0;          // bytes
  std::string fileChecksum;  // as the upload's singleFile gave it
};

class AssetReceipts {
 public:
  virtual ~AssetReceipts() = default;
  // The upload `receipt` stands for, when it is known, unexpired and was
  // made for this container (as the store keys it) and zone; else nothing.
  virtual std::optional<UploadedAsset> find(const std::string& receipt,
                                            const std::string& container,
                                            const std::string& zoneName) const = 0;
  // A committed record holds its own copy of the upload `receipt` stands
  // for: the upload's file goes, and the receipt with it.
  virtual void release(const std::string& receipt, const std::string& container,
                       const std::string& zoneName) = 0;
};

class DownloadLinks {
 public:
  virtual ~DownloadLinks() = default;
  // A downloadURL for the store's copy `copyName`: absolute, carrying the
  // "${f}" placeholder a client replaces with any file name, valid for a
  // limited time.
  virtual std::string downloadURL(const std::string& copyName) const = 0;
  // A link of the same form that answers 404, as one to a copy gone
  // missing from the service would.
  virtual std::string missingDownloadURL() const = 0;
};

}  // namespace ck::server
