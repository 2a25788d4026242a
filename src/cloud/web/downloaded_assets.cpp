/*
 * Keeps a record's downloaded files for as long as this object lives. Each path is put in files_
 * before its transfer starts, so removeAll, which the destructor also runs, covers failed
 * downloads as well as finished ones.
 */
#include "cloud/web/downloaded_assets.h"

#include "base/file_system.h"
#include "base/uuid_text.h"
#include "cloud/web/web_errors.h"

namespace ck::cloud::web {

const std::string* DownloadedAssets::downloadURLOf(const Map& asset) {
  const Value* url = asset.find("downloadURL");
  // The pointer leads into `asset` and lasts no longer than it does.
  return url && url->isString() && !url->asString().empty() ? &url->asString() : nullptr;
}

Result<AssetDownload> DownloadedAssets::download(const Map& asset) {
  const std::string* url = downloadURLOf(asset);
  if (!url) return AssetDownload{};
  std::optional<std::string> claimed =
      claims_ ? claims_->claimNew(directory_) : directory_ + "/web-asset-" + newUUIDString();
  if (!claimed) return makeCloudError(kInternalError, "No file could be claimed for a download");
  // A later download may move the strings in files_, so this reference is used only within this
  // call.
  const std::string& path = files_.emplace_back(std::move(*claimed));
  // The client removes the file itself when the download fails; removing it
  // again later lets go of its claim.
  if (std::optional<Error> error = session_.download(*url, path)) return *error;
  return AssetDownload{path};
}

void DownloadedAssets::removeAll() {
  for (const std::string& file : files_) {
    if (claims_)
      claims_->remove(file);
    else
      systemFileSystem().remove(file);
  }
  files_.clear();
}

}  // namespace ck::cloud::web
