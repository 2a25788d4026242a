/*
 * Uploads assets in batches: one request gets the upload URLs of a batch, the transfer pool then
 * sends its files, and the results are collected before the next batch asks for its URLs. Errors
 * come at two levels. A failed or unreadable URL request ends the whole call and drops the results
 * gathered so far, while a missing URL or a failed upload takes only that asset's place in the
 * result, so that results and assets keep matching by index.
 */
#include "cloud/web/asset_uploads.h"

#include <algorithm>
#include <future>
#include <map>
#include <string_view>
#include <utility>

#include "cloud/web/web_errors.h"
#include "cloud/web/zone_wire.h"

namespace ck::cloud::web {
namespace {

// The upload URL of each asset of [begin, end), in order, found by the
// record and field names its answer entry carries, whatever the entries'
// order; the error of an asset the answer gives no URL for.
std::variant<std::vector<Result<std::string>>, Error> uploadURLs(
    WebSession& session, const ZoneID& zone, const std::vector<AssetToUpload>& assets, size_t begin,
    size_t end) {
  List tokens;
  for (size_t i = begin; i < end; ++i)
    tokens.emplace_back(Map{{"recordName", assets[i].recordName},
                            {"recordType", assets[i].recordType},
                            {"fieldName", assets[i].fieldName}});
  WireAnswer answer = session.call(HttpMethod::kPost, "assets/upload",
                                   Map{{"zoneID", zoneIDToWire(zone)}, {"tokens", tokens}});
  if (Error* error = std::get_if<Error>(&answer)) return std::move(*error);
  const Value* answered = std::get<Map>(answer).find("tokens");
  if (!answered || !answered->isList()) return unreadableAnswer("\"tokens\" is not a list");
  // Record name, then field name, to URL; the first entry of a pair wins.
  std::map<std::pair<std::string_view, std::string_view>, std::string_view> byName;
  for (const Value& token : answered->asList()) {
    // One malformed entry fails the whole batch, even if the other entries are good.
    if (!token.isMap()) return unreadableAnswer("an upload token is not a dictionary");
    const Value* record = token.asMap().find("recordName");
    const Value* field = token.asMap().find("fieldName");
    const Value* url = token.asMap().find("url");
    if (!record || !record->isString() || !field || !field->isString() || !url || !url->isString())
      return unreadableAnswer("an upload token lacks a recordName, fieldName or url");
    // Keys and URLs are views into the strings of answer, so answer must stay alive and unchanged
    // while byName is in use. The URLs returned are copied into strings for the same reason.
    byName.try_emplace({record->asString(), field->asString()}, url->asString());
  }
  std::vector<Result<std::string>> urls;
  for (size_t i = begin; i < end; ++i) {
    // The record type plays no part in the match, so two assets with the same record and field
    // name get the same URL.
    auto found = byName.find({assets[i].recordName, assets[i].fieldName});
    if (found == byName.end())
      urls.emplace_back(unreadableAnswer("no upload URL for field " + assets[i].fieldName));
    else
      urls.emplace_back(std::string(found->second));
  }
  return urls;
}

Result<Map> uploadOne(WebSession& session, const std::string& url, const std::string& path) {
  WireAnswer answer = session.upload(url, path);
  if (Error* error = std::get_if<Error>(&answer)) return std::move(*error);
  // The pointer is not const so that the map can be moved out of the answer, which is dropped on
  // return.
  Value* singleFile = std::get<Map>(answer).find("singleFile");
  if (!singleFile || !singleFile->isMap())
    return unreadableAnswer("an upload's answer has no singleFile");
  return std::move(singleFile->asMap());
}

// Each asset's upload started on the pool, or its error when it has no URL.
std::vector<std::future<Result<Map>>> startUploads(WebSession& session, TransferPool& transfers,
                                                   std::vector<Result<std::string>>& urls,
                                                   const std::vector<AssetToUpload>& assets,
                                                   size_t begin) {
  std::vector<std::future<Result<Map>>> started;
  for (size_t i = 0; i < urls.size(); ++i) {
    if (Error* error = std::get_if<Error>(&urls[i])) {
      // A future that is already ready holds the failed asset's place, so the caller can collect
      // each result the same way. It keeps its value after the promise is gone.
      std::promise<Result<Map>> failed;
      failed.set_value(std::move(*error));
      started.push_back(failed.get_future());
      continue;
    }
    // The task owns its URL, moved out of urls, but only refers to the session and to the path
    // inside assets; both must outlive the upload. The index is begin + i because urls starts at
    // zero in each batch.
    started.push_back(transfers.start<Result<Map>>(
        [&session, url = std::get<std::string>(std::move(urls[i])),
         &path = assets[begin + i].path] { return uploadOne(session, url, path); }));
  }
  return started;
}

}  // namespace

std::variant<UploadedAssets, Error> uploadAssets(WebSession& session, TransferPool& transfers,
                                                 const ZoneID& zone,
                                                 const std::vector<AssetToUpload>& assets) {
  UploadedAssets uploaded;
  for (size_t begin = 0; begin < assets.size(); begin += kMaxUploadTokensPerRequest) {
    // The last batch may be shorter: if the limit were 2, five assets would go as [0, 2), [2, 4)
    // and [4, 5). With no assets the loop does not run and no request is made.
    size_t end = std::min(assets.size(), begin + kMaxUploadTokensPerRequest);
    auto urls = uploadURLs(session, zone, assets, begin, end);
    if (Error* error = std::get_if<Error>(&urls)) return std::move(*error);
    auto started = startUploads(session, transfers,
                                std::get<std::vector<Result<std::string>>>(urls), assets, begin);
    // Waiting for every one, in order, keeps the results in the assets' order.
    for (std::future<Result<Map>>& upload : started) uploaded.push_back(upload.get());
  }
  return uploaded;
}

}  // namespace ck::cloud::web
