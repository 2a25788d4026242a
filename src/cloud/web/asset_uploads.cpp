#include "cloud/web/asset_uploads.h"

#include <algorithm>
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
    if (!token.isMap()) return unreadableAnswer("an upload token is not a dictionary");
    const Value* record = token.asMap().find("recordName");
    const Value* field = token.asMap().find("fieldName");
    const Value* url = token.asMap().find("url");
    if (!record || !record->isString() || !field || !field->isString() || !url || !url->isString())
      return unreadableAnswer("an upload token lacks a recordName, fieldName or url");
    byName.try_emplace({record->asString(), field->asString()}, url->asString());
  }
  std::vector<Result<std::string>> urls;
  for (size_t i = begin; i < end; ++i) {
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
  Value* singleFile = std::get<Map>(answer).find("singleFile");
  if (!singleFile || !singleFile->isMap())
    return unreadableAnswer("an upload's answer has no singleFile");
  return std::move(singleFile->asMap());
}

}  // namespace

std::variant<UploadedAssets, Error> uploadAssets(WebSession& session, const ZoneID& zone,
                                                 const std::vector<AssetToUpload>& assets) {
  UploadedAssets uploaded;
  for (size_t begin = 0; begin < assets.size(); begin += kMaxUploadTokensPerRequest) {
    size_t end = std::min(assets.size(), begin + kMaxUploadTokensPerRequest);
    auto urls = uploadURLs(session, zone, assets, begin, end);
    if (Error* error = std::get_if<Error>(&urls)) return std::move(*error);
    auto& list = std::get<std::vector<Result<std::string>>>(urls);
    for (size_t i = begin; i < end; ++i) {
      Result<std::string>& url = list[i - begin];
      if (Error* error = std::get_if<Error>(&url))
        uploaded.emplace_back(std::move(*error));
      else
        uploaded.push_back(uploadOne(session, std::get<std::string>(url), assets[i].path));
    }
  }
  return uploaded;
}

}  // namespace ck::cloud::web
