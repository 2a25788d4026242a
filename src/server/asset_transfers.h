// Asset uploads and downloads: upload URLs handed out by assets/upload, the
// uploaded files and their receipts, and signed, expiring download links to
// the store's copies.
//
// The store keeps no encrypted data, so an upload's wrappingKey and
// referenceChecksum are random Base64 that only fill the fields a client
// expects; fileChecksum is the Base64 SHA-256 of the bytes received.
//
// An upload URL is used up once its POST begins, whether the upload then
// succeeds, is too large or is cut short; only a refusal for lack of room
// (TRY_AGAIN_LATER) leaves it usable. A refused body is still read to its
// end so that the client, still sending, hears why. Expired URLs and
// receipts are cleared out at the next upload request, the receipts' files
// with them; a receipt whose record has committed its own copy goes at
// once, its file too. Every file goes when this object does, and those a
// killed server left go when the next one starts (UploadDirectory).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/value.h"
#include "server/asset_links.h"
#include "server/clock.h"
#include "server/download_signature.h"
#include "server/upload_directory.h"
#include "server/upload_registry.h"
#include "server/wire_reply.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace ck::server {

struct AssetTransferLimits {
  // The service's documented limit for one asset file.
  int64_t maxUploadBytes = 50 * 1024 * 1024;
  std::chrono::seconds downloadLifetime{std::chrono::hours(1)};
  UploadLimits uploads;
};

class AssetTransfers : public AssetReceipts, public DownloadLinks {
 public:
  // Uploads are kept in `uploadDirectory` (private, created when missing);
  // URLs start with `baseURL` ("http://127.0.0.1:8472"). Uploads are written
  // and downloads read through `files`. Stop the server whose routes lead
  // here before destroying this; its uploads go with it.
  AssetTransfers(std::string uploadDirectory, std::string assetDirectory, std::string baseURL,
                 const Clock& clock, AssetTransferLimits limits = {},
                 FileSystem& files = systemFileSystem());

  // The assets/upload route: {zoneID, tokens:[{recordName?, recordType?,
  // fieldName}]} gives {tokens:[{recordName, fieldName, url}]}.
  WireReply requestUploads(const std::string& container, const Map& body);
  // The routes the URLs lead to: POST of an upload, GET of a download.
  void addRoutes(httplib::Server& server);

  std::optional<UploadedAsset> find(const std::string& receipt, const std::string& container,
                                    const std::string& zoneName) const override;
  void release(const std::string& receipt, const std::string& container,
               const std::string& zoneName) override;
  std::string downloadURL(const std::string& copyName) const override;
  std::string missingDownloadURL() const override;

 private:
  void receiveUpload(const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader);
  // The upload's answer body, or the error that ends it.
  WireReply storeUpload(const UploadScope& scope, const httplib::Request& request,
                        const httplib::ContentReader& reader);
  void sendDownload(const httplib::Request& request, httplib::Response& response) const;

  const std::string assetDirectory_;
  const std::string baseURL_;
  const Clock& clock_;
  const AssetTransferLimits limits_;
  FileSystem& files_;
  // Outlives the registry, which removes its receipts' files when it goes.
  UploadDirectory uploads_;
  UploadRegistry registry_;
  const DownloadSignature signature_;
};

}  // namespace ck::server
