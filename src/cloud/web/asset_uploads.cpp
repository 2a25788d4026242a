/*
 * Uploads asset files in batches: a batch first asks for one URL per asset, then posts its files
 * one after another. A failed URL request ends the whole run and drops the results gathered so
 * far, while a failed file upload fills only its own place in the result and the next file still
 * goes out.
 */
#include "cloud/web/asset_uploads.h"

#include <algorithm>

#include "cloud/web/web_errors.h"
#include "cloud/web/zone_wire.h"

namespace ck::cloud::web {
namespace {

// The upload URLs of assets [begin, end), in order.
std::variant<std::vector<std::string>, Error> uploadURLs(WebSession& session, const ZoneID& zone,
                                                         const std::vector<AssetToUpload>& assets,
                                                         size_t begin, size_t end) {
  List tokens;
  for (size_t i = begin; i < end; ++i)
    tokens.emplace_back(Map{{"recordName", assets[i].recordName},
                            {"recordType", assets[i].recordType},
                            {"fieldName", assets[i].fieldName}});
  WireAnswer answer = session.call(HttpMethod::kPost, "assets/upload",
                                   Map{{"zoneID", zoneIDToWire(zone)}, {"tokens", tokens}});
  if (Error* error = std::get_if<Error>(&answer)) return std::move(*error);
  const Value* answered = std::get<Map>(answer).find("tokens");
  // URLs are paired with assets by position alone, so an answer with a different count is refused
  // rather than matched wrongly.
  if (!answered || !answered->isList() || answered->asList().size() != end - begin)
    return unreadableAnswer("\"tokens\" does not hold one upload URL per asset");
  std::vector<std::string> urls;
  for (const Value& token : answered->asList()) {
    const Value* url = token.isMap() ? token.asMap().find("url") : nullptr;
    // One token without a url fails the whole request, before a file of this batch is posted.
    if (!url || !url->isString()) return unreadableAnswer("an upload token has no url");
    urls.push_back(url->asString());
  }
  return urls;
}

Result<Map> uploadOne(WebSession& session, const std::string& url, const std::string& path) {
  WireAnswer answer = session.upload(url, path);
  if (Error* error = std::get_if<Error>(&answer)) return std::move(*error);
  // The lookup is not const so that the dictionary can be moved out of the local answer instead of
  // copied.
  Value* singleFile = std::get<Map>(answer).find("singleFile");
  if (!singleFile || !singleFile->isMap())
    return unreadableAnswer("an upload's answer has no singleFile");
  return std::move(singleFile->asMap());
}

}  // namespace

std::variant<UploadedAssets, Error> uploadAssets(WebSession& session, const ZoneID& zone,
                                                 const std::vector<AssetToUpload>& assets) {
  UploadedAssets uploaded;
  // With 450 assets the batches are [0, 200), [200, 400) and [400, 450). An empty list sends no
  // request and gives an empty result.
  for (size_t begin = 0; begin < assets.size(); begin += kMaxUploadTokensPerRequest) {
    size_t end = std::min(assets.size(), begin + kMaxUploadTokensPerRequest);
    auto urls = uploadURLs(session, zone, assets, begin, end);
    if (Error* error = std::get_if<Error>(&urls)) return std::move(*error);
    const auto& list = std::get<std::vector<std::string>>(urls);
    // The URL list starts again at 0 in each batch: in the second one, assets[200] takes list[0].
    for (size_t i = begin; i < end; ++i)
      uploaded.push_back(uploadOne(session, list[i - begin], assets[i].path));
  }
  return uploaded;
}

}  // namespace ck::cloud::web
