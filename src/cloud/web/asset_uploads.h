// Asset files uploaded before the records that refer to them are saved:
// assets/upload names an upload URL per record and field, and each file is
// posted to its URL, streamed from disk. The URLs are matched to the assets
// by record and field name, not by their order in the answer; a request asks
// for one URL per record and field. The uploads of one request's URLs run
// together, through the transfer pool: they carry no web auth token.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cloud/operations.h"
#include "cloud/web/transfer_pool.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

// Upload URLs asked for in one assets/upload request, at most.
inline constexpr size_t kMaxUploadTokensPerRequest = 200;

struct AssetToUpload {
  std::string recordName;
  std::string recordType;
  std::string fieldName;
  std::string path;
};

// Per asset, in order: the singleFile dictionary its upload answered, or its
// own error (a file that cannot be read, a failed upload).
using UploadedAssets = std::vector<Result<Map>>;

// Uploads every asset, asking for the URLs in `zone`, the records' own zone,
// and returns once every upload has ended. An assets/upload request that
// fails as a whole gives its error instead.
std::variant<UploadedAssets, Error> uploadAssets(WebSession& session, TransferPool& transfers,
                                                 const ZoneID& zone,
                                                 const std::vector<AssetToUpload>& assets);

}  // namespace ck::cloud::web
