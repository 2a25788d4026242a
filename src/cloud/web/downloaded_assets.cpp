#include "cloud/web/downloaded_assets.h"

#include "base/file_system.h"
#include "base/uuid_text.h"

namespace ck::cloud::web {

Result<AssetDownload> DownloadedAssets::download(const Map& asset) {
  const Value* url = asset.find("downloadURL");
  if (!url || !url->isString() || url->asString().empty()) return AssetDownload{};
  std::string path = directory_ + "/web-asset-" + newUUIDString();
  // The client removes the file itself when the download fails.
  if (std::optional<Error> error = session_.download(url->asString(), path)) return *error;
  files_.push_back(path);
  return AssetDownload{path};
}

void DownloadedAssets::removeAll() {
  for (const std::string& file : files_) systemFileSystem().remove(file);
  files_.clear();
}

}  // namespace ck::cloud::web
