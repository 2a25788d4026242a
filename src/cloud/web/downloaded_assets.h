// The asset files a fetch downloads for one record: private files in the
// temporary directory, kept while the record's callback reads them and
// removed afterwards, on every path. Each is claimed before it is made, so
// that the next helper removes it when this one is killed meanwhile.
#pragma once

#include <string>
#include <vector>

#include "cloud/operations.h"
#include "cloud/temporary_file_claims.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

class DownloadedAssets {
 public:
  // Without `claims` the files are only removed by this process.
  DownloadedAssets(WebSession& session, std::string temporaryDirectory,
                   TemporaryFileClaims* claims = nullptr)
      : session_(session), directory_(std::move(temporaryDirectory)), claims_(claims) {}
  ~DownloadedAssets() { removeAll(); }
  DownloadedAssets(const DownloadedAssets&) = delete;
  DownloadedAssets& operator=(const DownloadedAssets&) = delete;

  // Downloads the asset's downloadURL into a new 0600 file of a fresh random
  // name; an asset without a downloadURL has no bytes at hand (no local copy).
  // With claims, the claims name the file; one that cannot be claimed is not
  // made: 1 (internalError).
  Result<AssetDownload> download(const Map& asset);
  // The address `asset` (a wire asset value) names its bytes at; nothing
  // when it names none.
  static const std::string* downloadURLOf(const Map& asset);
  // Removes every file downloaded so far.
  void removeAll();

 private:
  WebSession& session_;
  const std::string directory_;
  TemporaryFileClaims* const claims_;
  std::vector<std::string> files_;
};

}  // namespace ck::cloud::web
