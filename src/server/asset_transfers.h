// Asset uploads and downloads: upload URLs handed out by assets/upload, the
// uploaded files and their receipts, and signed, expiring download links to
// the store's copies.
#pragma once

#include <string>

#include "base/value.h"
#include "server/asset_links.h"
#include "server/clock.h"
#include "server/wire_reply.h"

namespace httplib {
class Server;
}

namespace ck::server {

class AssetTransfers : public AssetReceipts, public DownloadLinks {
 public:
  // Uploads are kept in `uploadDirectory` (private, created when missing);
  // URLs start with `baseURL` ("http://127.0.0.1:8472").
  AssetTransfers(std::string uploadDirectory, std::string assetDirectory, std::string baseURL,
                 const Clock& clock);

  // The assets/upload route: {zoneID, tokens:[{recordName?, recordType?,
  // fieldName}]} gives {tokens:[{recordName, fieldName, url}]}.
  WireReply requestUploads(const std::string& container, const Map& body);
  // The routes the URLs lead to: POST of an upload, GET of a download.
  void addRoutes(httplib::Server& server);

  std::optional<UploadedAsset> find(const std::string& receipt, const std::string& container,
                                    const std::string& zoneName) const override;
  std::string downloadURL(const std::string& copyName) const override;
};

}  // namespace ck::server
