/*
 * Carries an asset through its whole life on the server. requestUploads opens one registry id per
 * token and wraps each in a URL; a POST to that URL claims the id, streams the body to a file and
 * answers with a receipt. The receipt is later looked up and released under the same container and
 * zone. Downloads need no registry entry: downloadURL signs the copy's name and expiry into the
 * link, and sendDownload trusts only what that signature covers. The upload and download handlers
 * run inside answerFailures, so a thrown exception still gets an answer.
 */
#include "server/asset_transfers.h"

#include <httplib.h>

#include <exception>

#include "base/uuid_text.h"
#include "cloud/local/asset_files.h"
#include "cloud/local/store_directory.h"
#include "server/file_stream.h"
#include "server/http_answers.h"
#include "server/secret_token.h"
#include "server/upload_file.h"
#include "server/upload_request.h"

namespace ck::server {
namespace {

using cloud::web::ServerError;

// Drops the fraction of a second, for the expiry put into a link as for the time it is checked
// against.
int64_t epochSeconds(Clock::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

ServerError tryAgainLater(const RegistryFull& full, std::string reason) {
  ServerError error = serverError("TRY_AGAIN_LATER", std::move(reason));
  error.retryAfter = static_cast<double>(full.retryAfter.count());
  return error;
}

// Runs a route, answering a failure of the system (no randomness, no
// memory) with the documented error rather than the library's bare 500.
template <class Route>
void answerFailures(httplib::Response& response, const Route& route) {
  try {
    route();
  } catch (const std::exception&) {
    // Starts from an empty response, so that no header or body the route had already set goes out
    // with the error.
    response = httplib::Response();
    answerError(response, serverError("INTERNAL_ERROR", "the server cannot answer now"));
  }
}

// Reads what is left of a refused request's body and drops it, so that the
// client, still sending, gets to read the answer.
void discardBody(const httplib::ContentReader& reader) {
  // Returning true keeps the reader going; false would stop it with the body unread.
  reader([](const char*, size_t) { return true; });
}

// Ends a claim on an upload that did not get its receipt.
class ClaimedUpload {
 public:
  explicit ClaimedUpload(UploadRegistry& registry) : registry_(registry) {}
  ~ClaimedUpload() {
    if (!receipted_) registry_.abandon();
  }
  // A copy would abandon the same claim a second time.
  ClaimedUpload(const ClaimedUpload&) = delete;
  ClaimedUpload& operator=(const ClaimedUpload&) = delete;

  std::string receipt(const UploadScope& scope, const UploadedAsset& asset) {
    // Set before the registry is called, so from here on the destructor no longer abandons the
    // claim.
    receipted_ = true;
    return registry_.addReceipt(scope, asset);
  }

 private:
  UploadRegistry& registry_;
  bool receipted_ = false;
};

Map singleFile(const UploadedAsset& asset, std::string receipt) {
  return Map{{"singleFile", Map{{"wrappingKey", newSecretToken()},
                                {"fileChecksum", asset.fileChecksum},
                                {"receipt", std::move(receipt)},
                                {"referenceChecksum", newSecretToken()},
                                {"size", asset.size}}}};
}

}  // namespace

AssetTransfers::AssetTransfers(std::string uploadDirectory, std::string assetDirectory,
                               std::string baseURL, const Clock& clock, AssetTransferLimits limits,
                               FileSystem& files)
    : assetDirectory_(std::move(assetDirectory)),
      baseURL_(std::move(baseURL)),
      clock_(clock),
      limits_(limits),
      files_(files),
      uploads_(files, std::move(uploadDirectory)),
      registry_(clock, limits.uploads, files) {}

WireReply AssetTransfers::requestUploads(const std::string& container, const Map& body) {
  auto request = readUploadRequest(body);
  if (auto* error = std::get_if<ServerError>(&request)) return *error;
  // References into `request`, which must therefore stay alive while the answers are built.
  auto& [zoneName, tokens] = std::get<UploadRequest>(request);
  // Gives either one id for each token, in the same order, or RegistryFull.
  auto ids = registry_.openUploads(UploadScope{container, zoneName}, tokens.size());
  if (auto* full = std::get_if<RegistryFull>(&ids))
    return tryAgainLater(*full, "too many uploads are waiting");

  List answers;
  for (size_t i = 0; i < tokens.size(); ++i) {
    auto& token = tokens[i];
    answers.push_back(Map{{"recordName", token.recordName.value_or(newUUIDString())},
                          {"fieldName", token.fieldName},
                          {"url", baseURL_ + "/upload/" + std::get<0>(ids)[i]}});
  }
  return Map{{"tokens", std::move(answers)}};
}

void AssetTransfers::addRoutes(httplib::Server& server) {
  // The pattern also matches an empty id or one with slashes; such a path is left to the
  // registry's lookup. The body is not read ahead, so the handler has to read it, even when it
  // refuses.
  server.Post(R"(/upload/(.*))",
              [this](const httplib::Request& request, httplib::Response& response,
                     const httplib::ContentReader& reader) {
                answerFailures(response, [&] { receiveUpload(request, response, reader); });
              });
  server.Get(R"(/download/(.*))",
             [this](const httplib::Request& request, httplib::Response& response) {
               answerFailures(response, [&] { sendDownload(request, response); });
             });
}

void AssetTransfers::receiveUpload(const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& reader) {
  // Three outcomes: nothing for an id that cannot be claimed, RegistryFull when there is no room,
  // or the scope the URL was opened for, which the receipt will be tied to.
  auto claim = registry_.claim(request.matches[1].str());
  if (!claim || std::holds_alternative<RegistryFull>(*claim)) {
    discardBody(reader);
    return answerError(
        response, claim
                      ? tryAgainLater(std::get<RegistryFull>(*claim), "too many uploads are held")
                      : serverError("NOT_FOUND", "no such upload URL, or it was used or expired"));
  }
  answerReply(response, storeUpload(std::get<UploadScope>(*claim), request, reader));
}

WireReply AssetTransfers::storeUpload(const UploadScope& scope, const httplib::Request& request,
                                      const httplib::ContentReader& reader) {
  // Declared before `file`, so that on an early return or an exception the file is destroyed first
  // and the claim abandoned after it.
  ClaimedUpload claim(registry_);
  enum class Refusal { kNone, kTooLarge, kNotStored };
  const auto limit = static_cast<uint64_t>(limits_.maxUploadBytes);
  // A declared length over the limit is refused before anything is written.
  Refusal refusal = request.get_header_value<uint64_t>("Content-Length") > limit
                        ? Refusal::kTooLarge
                        : Refusal::kNone;
  std::optional<UploadFile> file;
  // Caught here rather than in answerFailures, so that the body is still read to its end before
  // the error is answered.
  try {
    if (refusal == Refusal::kNone) file.emplace(files_, uploads_.path(), uploads_.newUploadPath());
  } catch (const std::exception&) {
    refusal = Refusal::kNotStored;
  }
  bool received = reader([&](const char* data, size_t length) {
    if (!file) return true;  // refused: read on, so that the client hears why
    // Subtracting cannot wrap, as the file never grows past the limit, while a sum of the two
    // lengths might. With a limit of 52428800 and 52428000 bytes written, a piece of 800 still
    // fits and one of 801 is refused.
    if (length > limit - static_cast<uint64_t>(file->size()))
      refusal = Refusal::kTooLarge;
    else if (!file->append(std::string_view(data, length)))
      refusal = Refusal::kNotStored;
    // Lets go of the partial file at once; the empty `file` also makes the pieces that follow be
    // skipped.
    if (refusal != Refusal::kNone) file.reset();
    return true;
  });
  // Before the cut-off: the front ends a chunked body soon after it passes
  // the limit, and that client must hear why.
  if (refusal == Refusal::kTooLarge) {
    ServerError tooLarge =
        badRequest("an asset may hold at most " + std::to_string(limit) + " bytes");
    tooLarge.httpStatus = 413;
    return tooLarge;
  }
  if (!received) return badRequest("the upload was cut short");
  // With no refusal `file` is set, since every path that leaves it empty records a refusal first.
  std::optional<UploadedAsset> asset = refusal == Refusal::kNone ? file->keep() : std::nullopt;
  if (!asset) return serverError("INTERNAL_ERROR", "cannot store the upload");
  // The receipt comes last, once the file is kept: every return above leaves the claim to be
  // abandoned.
  return singleFile(*asset, claim.receipt(scope, *asset));
}

void AssetTransfers::sendDownload(const httplib::Request& request,
                                  httplib::Response& response) const {
  auto link = parseDownloadPath(request.matches[1].str());
  if (!link) return answerError(response, serverError("NOT_FOUND", "no such download"));
  // Checked before the expiry, which is just text from the URL until the signature vouches for it.
  if (!signature_.verify(link->copyName, link->expiry, link->mac))
    return answerError(response, serverError("ACCESS_DENIED", "the download link is not valid"));
  if (epochSeconds(clock_.now()) >= link->expiry) {
    // Gone, not missing: the client fetches the record again for a new link.
    ServerError gone = serverError("NOT_FOUND", "the download link has expired");
    gone.httpStatus = 410;
    return answerError(response, gone);
  }
  // The name is checked before it becomes part of a path. A link from missingDownloadURL passes
  // the signature and expiry checks and is turned away here.
  if (!cloud::local::isStoredAssetName(link->copyName) ||
      !streamFile(files_, assetDirectory_ + "/" + link->copyName, "application/octet-stream",
                  response))
    return answerError(response, serverError("NOT_FOUND", "no such asset"));
}

std::optional<UploadedAsset> AssetTransfers::find(const std::string& receipt,
                                                  const std::string& container,
                                                  const std::string& zoneName) const {
  return registry_.find(receipt, UploadScope{container, zoneName});
}

void AssetTransfers::release(const std::string& receipt, const std::string& container,
                             const std::string& zoneName) {
  registry_.release(receipt, UploadScope{container, zoneName});
}

std::string AssetTransfers::downloadURL(const std::string& copyName) const {
  // Rounded down, so a link may end up to a second early: made at 1000.9 with a lifetime of 3600,
  // it carries 4600 and is refused from 4600.0 on.
  int64_t expiry = epochSeconds(clock_.now() + limits_.downloadLifetime);
  // The placeholder stays outside the signature, so a client can put any file name there and the
  // link still verifies.
  return baseURL_ + "/download/" + copyName + "/" + std::to_string(expiry) + "/" +
         signature_.sign(copyName, expiry) + "/${f}";
}

std::string AssetTransfers::missingDownloadURL() const {
  // Signed and unexpired, so that the download gets as far as looking for
  // the copy, whose name no copy of the store can have.
  return downloadURL("missing");
}

}  // namespace ck::server
