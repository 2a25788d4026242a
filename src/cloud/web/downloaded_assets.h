// The asset files a fetch downloads for one record: private files in the
// temporary directory, kept while the record's callback reads them and
// removed afterwards, on every path.
#pragma once

#include <string>
#include <vector>

#include "cloud/operations.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

class DownloadedAssets {
 public:
  DownloadedAssets(WebSession& session, std::string temporaryDirectory)
      : session_(session), directory_(std::move(temporaryDirectory)) {}
  ~DownloadedAssets() { removeAll(); }
  DownloadedAssets(const DownloadedAssets&) = delete;
  DownloadedAssets& operator=(const DownloadedAssets&) = delete;

  // Downloads the asset's downloadURL into a new 0600 file of a fresh random
  // name; an asset without a downloadURL has no bytes at hand (no local copy).
  Result<AssetDownload> download(const Map& asset);
  // Removes every file downloaded so far.
  void removeAll();

 private:
  WebSession& session_;
  const std::string directory_;
  std::vector<std::string> files_;
};

}  // namespace ck::cloud::web
