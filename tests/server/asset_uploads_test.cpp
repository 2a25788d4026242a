// Uploads over real HTTP: the assets/upload request, the POST of the bytes
// to the URL it gives, the receipt that find() turns back into the private
// file, and every way an upload is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asset_server.h"
#include "base/base64.h"
#include "base/file_io.h"
#include "base/uuid_text.h"
#include "server/upload_directory.h"
#include "support/case_name.h"

namespace ck::server::asset_test {
namespace {

using namespace std::chrono_literals;

// Drives an upload from end to end: requestUploads() hands out a URL, a POST of the bytes to it
// answers with a receipt, and find() turns that receipt into the stored file. The tests call
// requestUploads() and find() directly on the transfers object and send the bytes over HTTP. Time
// comes from the manual clock, so an expiry is reached by advancing it. Limits are fixed when the
// server starts, which is why tests that need small ones pass them to start().
std::string base64Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Built with an explicit length because a digest may contain zero bytes. SHA-256 gives 32 bytes,
  // so the text has 44 characters.
  return base64Encode(std::string(reinterpret_cast<const char*>(digest), length));
}

// Bytes that are not all alike, so a misplaced chunk shows.
std::string patternedBytes(size_t size) {
  std::string bytes(size, '\0');
  // The product alone repeats every 256 bytes. The quotient shifts it: byte 0 is 0, while byte
  // 1024 is 1 instead of 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
  return bytes;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // a comparison with 0600 also rules those out.
  return info.st_mode & 07777;
}

// The upload files in `directory`, its owner lock file aside.
size_t filesIn(const std::string& directory) {
  // The server makes this directory itself, and directory_iterator throws on a missing one, so a
  // missing directory counts as no uploads.
  if (!std::filesystem::exists(directory)) return 0;
  size_t uploads = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (uploadOwnerOf(entry.path().filename().string())) ++uploads;
  return uploads;
}

class AssetUploads : public AssetServer {
 protected:
  httplib::Result post(const std::string& path, const std::string& bytes) {
    return client().Post(path, bytes, "application/octet-stream");
  }
  // The receipt of a successful upload of `bytes` to `path`.
  std::string uploadReceipt(const std::string& path, const std::string& bytes) {
    auto result = post(path, bytes);
    EXPECT_TRUE(result && result->status == 200) << (result ? result->body : "no answer");
    auto body = jsonOf(result);
    // An empty receipt is returned after a failed upload, so callers can go on and check for it
    // without reading a missing field.
    if (!body || !body->contains("singleFile")) return "";
    return body->find("singleFile")->asMap().find("receipt")->asString();
  }
};

TEST_F(AssetUploads, TokensNameTheGivenRecordOrANewOneAndLeadToUploadURLs) {
  start();
  // The first token names its record, the second gives just a field, so the server has to invent a
  // record name for it.
  Map body{{"zoneID", Map{{"zoneName", "Notes"}}},
           {"tokens", List{Map{{"recordName", "N1"}, {"recordType", "Note"}, {"fieldName", "a"}},
                           Map{{"fieldName", "b"}}}}};
  WireReply reply = transfers_->requestUploads("C", body);
  ASSERT_TRUE(std::holds_alternative<Map>(reply));
  const List& tokens = std::get<Map>(reply).find("tokens")->asList();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].asMap().find("recordName")->asString(), "N1");
  EXPECT_EQ(tokens[0].asMap().find("fieldName")->asString(), "a");
  EXPECT_TRUE(isUUIDText(tokens[1].asMap().find("recordName")->asString()));
  EXPECT_EQ(tokens[1].asMap().find("fieldName")->asString(), "b");
  std::string first = tokens[0].asMap().find("url")->asString();
  std::string second = tokens[1].asMap().find("url")->asString();
  EXPECT_EQ(first.rfind(base_ + "/upload/", 0), 0u) << first;
  // Beyond the prefix the path is a 64-character token; container and zone are not readable in it.
  EXPECT_EQ(pathOf(first).size(), std::string("/upload/").size() + 64);
  EXPECT_NE(first, second);
}

TEST_F(AssetUploads, UploadGivesSingleFileAndItsReceiptFindsAPrivateCopyOfTheBytes) {
  start();
  // 307207 bytes, an odd size that does not end on a block boundary.
  std::string bytes = patternedBytes(300 * 1024 + 7);
  auto result = post(uploadPaths(1).at(0), bytes);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  auto body = jsonOf(result);
  ASSERT_TRUE(body && body->contains("singleFile")) << result->body;
  const Map& single = body->find("singleFile")->asMap();
  EXPECT_EQ(single.find("size")->asInt(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(single.find("fileChecksum")->asString(), base64Sha256(bytes));
  // These two are held to being valid base64 and nothing more; their values are not compared with
  // anything.
  for (const char* key : {"wrappingKey", "referenceChecksum"})
    EXPECT_TRUE(base64Decode(single.find(key)->asString()).has_value()) << key;
  std::string receipt = single.find("receipt")->asString();
  EXPECT_EQ(receipt.size(), 64u);

  // "C" and "Notes" are the defaults of uploadPaths(), and find() must be given the same pair.
  auto asset = transfers_->find(receipt, "C", "Notes");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->size, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(asset->fileChecksum, base64Sha256(bytes));
  EXPECT_EQ(readSmallRegularFile(systemFileSystem(), asset->path, bytes.size() + 1), bytes);
  EXPECT_EQ(modeOf(asset->path), 0600u);
  EXPECT_EQ(std::filesystem::path(asset->path).parent_path().string(), uploadDirectory());
  // The directory did not exist before start(), so this mode is the one the server gave it.
  EXPECT_EQ(modeOf(uploadDirectory()), 0700u);
}

TEST_F(AssetUploads, ReceiptIsFoundOnlyForItsOwnContainerAndZone) {
  start();
  std::string receipt = uploadReceipt(uploadPaths(1, "C", "Notes").at(0), "bytes");
  ASSERT_FALSE(receipt.empty());
  EXPECT_TRUE(transfers_->find(receipt, "C", "Notes"));
  EXPECT_FALSE(transfers_->find(receipt, "Other", "Notes"));
  EXPECT_FALSE(transfers_->find(receipt, "C", "_defaultZone"));
  // The right container and zone do not help a receipt that lacks its first character.
  EXPECT_FALSE(transfers_->find(receipt.substr(1), "C", "Notes"));
  EXPECT_FALSE(transfers_->find("", "C", "Notes"));
}

TEST_F(AssetUploads, MissingZoneIDMeansTheDefaultZone) {
  start();
  WireReply reply = transfers_->requestUploads("C", Map{{"tokens", List{Map{{"fieldName", "a"}}}}});
  ASSERT_TRUE(std::holds_alternative<Map>(reply));
  std::string url =
      std::get<Map>(reply).find("tokens")->asList()[0].asMap().find("url")->asString();
  std::string receipt = uploadReceipt(pathOf(url), "x");
  // The same zone name that find() refuses above for a receipt made in "Notes".
  EXPECT_TRUE(transfers_->find(receipt, "C", "_defaultZone"));
}

TEST_F(AssetUploads, UploadURLWorksOnceAndOnlyUntilItExpires) {
  start();
  auto paths = uploadPaths(2);
  EXPECT_FALSE(uploadReceipt(paths[0], "first").empty());
  // The first upload used the URL up. The second gets the same 404 as a URL that was never given
  // out.
  auto reused = post(paths[0], "again");
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 404);
  EXPECT_EQ(errorCodeOf(reused), "NOT_FOUND");

  // Exactly the lifetime: at 15 minutes the URL is already dead, while the next test shows it
  // alive one second earlier.
  clock_.advance(15min);
  auto expired = post(paths[1], "late");
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 404);
  EXPECT_EQ(errorCodeOf(expired), "NOT_FOUND");

  // The first guess has the right form but was never issued, the second has an extra path part.
  // Both must answer like a used or expired URL.
  for (std::string guess : {"/upload/" + std::string(64, 'a'), std::string("/upload/a/b")}) {
    auto unknown = post(guess, "guess");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404) << guess;
    EXPECT_EQ(errorCodeOf(unknown), "NOT_FOUND") << guess;
  }
  // The one file is that of the first upload; none of the refused posts left anything behind.
  EXPECT_EQ(filesIn(uploadDirectory()), 1u);
}

TEST_F(AssetUploads, UploadURLStillWorksJustBeforeItExpires) {
  start();
  auto path = uploadPaths(1).at(0);
  clock_.advance(15min - 1s);
  EXPECT_FALSE(uploadReceipt(path, "in time").empty());
}

TEST_F(AssetUploads, ReceiptExpiresAfterAnHourAndItsFileGoesWithIt) {
  start();
  std::string receipt = uploadReceipt(uploadPaths(1).at(0), "kept an hour");
  auto asset = transfers_->find(receipt, "C", "Notes");
  ASSERT_TRUE(asset);
  clock_.advance(1h - 1s);
  EXPECT_TRUE(transfers_->find(receipt, "C", "Notes"));
  // The hour counts from the upload, and find() refuses the receipt at exactly one hour without
  // waiting for a clean-up.
  clock_.advance(1s);
  EXPECT_FALSE(transfers_->find(receipt, "C", "Notes"));
  uploadPaths(1);  // any later request clears out what expired
  EXPECT_FALSE(std::filesystem::exists(asset->path));
}

TEST_F(AssetUploads, UploadsAreRemovedWithTheTransfers) {
  start();
  std::string receipt = uploadReceipt(uploadPaths(1).at(0), "short-lived");
  auto asset = transfers_->find(receipt, "C", "Notes");
  ASSERT_TRUE(asset);
  // stop() joins the server thread before it destroys the transfers, so no request is running when
  // the files go. TearDown calls it again, which then finds no thread to join and nothing to
  // reset.
  stop();
  EXPECT_FALSE(std::filesystem::exists(asset->path));
}

struct SizeCase {
  const char* name;
  size_t size;
  bool chunked;  // no Content-Length: the limit is found while streaming
  int status;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class UploadLimit : public AssetUploads, public ::testing::WithParamInterface<SizeCase> {};

// 65536 bytes, small enough to test one byte on either side of the limit quickly.
constexpr int64_t kSmallLimit = 64 * 1024;

TEST_P(UploadLimit, BodyOverTheLimitIsRefusedAndLeavesNoFile) {
  AssetTransferLimits limits;
  limits.maxUploadBytes = kSmallLimit;
  start(limits);
  const SizeCase& c = GetParam();
  std::string bytes = patternedBytes(c.size);
  httplib::Result result = c.chunked ? client().Post(
                                           uploadPaths(1).at(0),
                                           [&](size_t offset, httplib::DataSink& sink) {
                                             // Pieces of 10000 bytes, so that the limit falls
                                             // inside one.
                                             size_t piece =
                                                 std::min<size_t>(10000, bytes.size() - offset);
                                             // With 65537 bytes there are six full pieces and a
                                             // last one of 5537, whose final byte is the first
                                             // over the limit.
                                             sink.write(bytes.data() + offset, piece);
                                             // Without a declared length the end must be
                                             // signalled, or the client would go on asking for
                                             // more.
                                             if (offset + piece == bytes.size()) sink.done();
                                             return true;
                                           },
                                           "application/octet-stream")
                                     : post(uploadPaths(1).at(0), bytes);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, c.status) << result->body;
  // A refused body must also leave no partly written file, whether it was turned away by its
  // declared length or in mid-stream.
  if (c.status == 413) {
    EXPECT_EQ(errorCodeOf(result), "BAD_REQUEST");
    EXPECT_EQ(filesIn(uploadDirectory()), 0u);
  } else {
    EXPECT_EQ(jsonOf(result)->find("singleFile")->asMap().find("size")->asInt(),
              static_cast<int64_t>(c.size));
  }
}

// Sizes at the limit pass and one byte more fails, both with a declared length and chunked. An
// empty body is a valid upload.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UploadLimit,
    ::testing::Values(SizeCase{"declared_at_limit", kSmallLimit, false, 200},
                      SizeCase{"declared_one_over", kSmallLimit + 1, false, 413},
                      SizeCase{"declared_far_over", 4 * kSmallLimit, false, 413},
                      SizeCase{"chunked_at_limit", kSmallLimit, true, 200},
                      SizeCase{"chunked_one_over", kSmallLimit + 1, true, 413},
                      SizeCase{"chunked_far_over", 4 * kSmallLimit, true, 413},
                      SizeCase{"empty", 0, false, 200}),
    ck::testing::CaseName());

// Waits up to five seconds for `done`.
template <class Condition>
bool eventually(const Condition& done) {
  // 500 rounds of 10 ms make the five seconds. The condition is called repeatedly, so it must have
  // no lasting effect.
  for (int attempt = 0; attempt < 500 && !done(); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asked once more, since the condition may have come true during the last sleep.
  return done();
}

TEST_F(AssetUploads, CutShortUploadLeavesNoFile) {
  start();
  std::string path = uploadPaths(1).at(0);
  {
    // A plain socket is used because the test has to stop in the middle of a body. The descriptor
    // belongs to this block, and leaving the block closes the connection.
    FileDescriptor connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
              0);
    // Announces more than it sends, and hangs up once the upload is under way.
    ASSERT_TRUE(writeAll(connection.get(), "POST " + path +
                                               " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Content-Length: 100000\r\n\r\nonly the start"));
    // Waiting for the file first matters: without it the check for no files below could pass
    // before the upload had even begun.
    ASSERT_TRUE(eventually([&] { return filesIn(uploadDirectory()) == 1; }));
  }
  // The server notices the hang-up on its own thread, so the removal has to be waited for.
  EXPECT_TRUE(eventually([&] { return filesIn(uploadDirectory()) == 0; }));
  auto reused = post(path, "retry");
  ASSERT_TRUE(reused);
  // An upload that was cut short has used up its URL; a retry needs a new one.
  EXPECT_EQ(reused->status, 404);
}

TEST_F(AssetUploads, HeldReceiptsAreBoundedAndTheURLSurvivesARefusal) {
  AssetTransferLimits limits;
  limits.uploads.maxReceipts = 1;
  start(limits);
  EXPECT_FALSE(uploadReceipt(uploadPaths(1).at(0), "one").empty());
  // The first receipt now has ten minutes left. The second URL is requested after this step, so it
  // is still within its own 15 minutes when the retry comes.
  clock_.advance(50min);
  auto path = uploadPaths(1).at(0);
  auto refused = post(path, "two");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(errorCodeOf(refused), "TRY_AGAIN_LATER");
  auto body = jsonOf(refused);
  const Value* retryAfter = body ? body->find("retryAfter") : nullptr;
  ASSERT_TRUE(retryAfter && retryAfter->isNumber()) << refused->body;
  EXPECT_EQ(retryAfter->numberAsDouble(), 10 * 60.0);  // when the first receipt expires
  clock_.advance(10min);
  // The same path as before: being turned away for lack of room did not use it up.
  EXPECT_FALSE(uploadReceipt(path, "two").empty());
}

TEST_F(AssetUploads, PendingUploadsAreBoundedUntilTheyExpire) {
  AssetTransferLimits limits;
  limits.uploads.maxPendingUploads = 3;
  start(limits);
  EXPECT_EQ(uploadPaths(2).size(), 2u);
  // Two places are taken and two more are asked for, which makes four against a limit of three.
  // The request is refused as a whole, and the single place left can still be had afterwards.
  WireReply full = transfers_->requestUploads(
      "C", Map{{"tokens", List{Map{{"fieldName", "a"}}, Map{{"fieldName", "b"}}}}});
  ASSERT_TRUE(std::holds_alternative<cloud::web::ServerError>(full));
  const auto& error = std::get<cloud::web::ServerError>(full);
  EXPECT_EQ(error.serverErrorCode, "TRY_AGAIN_LATER");
  EXPECT_EQ(error.httpStatus, 503);
  // The clock has not moved since the first two were requested, so the wait is their full
  // lifetime, 900 seconds.
  EXPECT_EQ(error.retryAfter, 15 * 60.0);
  EXPECT_EQ(uploadPaths(1).size(), 1u);  // the last place
  clock_.advance(15min);
  // All three earlier uploads have expired by now without being used, which frees every place.
  EXPECT_EQ(uploadPaths(3).size(), 3u);
}

struct BadBody {
  const char* name;
  Map body;
};
void PrintTo(const BadBody& c, std::ostream* out) { *out << c.name; }

class UploadRequestBody : public AssetUploads, public ::testing::WithParamInterface<BadBody> {};

TEST_P(UploadRequestBody, IsRefusedAsABadRequest) {
  start();
  // Called directly, without HTTP, so the reply holds the error itself.
  WireReply reply = transfers_->requestUploads("C", GetParam().body);
  ASSERT_TRUE(std::holds_alternative<cloud::web::ServerError>(reply));
  EXPECT_EQ(std::get<cloud::web::ServerError>(reply).serverErrorCode, "BAD_REQUEST");
  EXPECT_EQ(std::get<cloud::web::ServerError>(reply).httpStatus, 400);
}

Map withTokens(List tokens) { return Map{{"tokens", std::move(tokens)}}; }
Map withToken(Map token) { return withTokens(List{std::move(token)}); }

// Each body is meant to have a single fault, so the zone cases carry a valid token. The list of
// 201 tokens is one over what TwoHundredTokensAreAllowed accepts.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UploadRequestBody,
    ::testing::Values(
        BadBody{"no_tokens", Map{{"zoneID", Map{{"zoneName", "Notes"}}}}},
        BadBody{"tokens_not_a_list", Map{{"tokens", Map{{"fieldName", "a"}}}}},
        BadBody{"no_token", withTokens(List{})},
        BadBody{"too_many_tokens", withTokens(List(201, Value(Map{{"fieldName", "a"}})))},
        BadBody{"token_not_an_object", withTokens(List{Value("a")})},
        BadBody{"no_field_name", withToken(Map{{"recordName", "N1"}})},
        BadBody{"field_name_not_text", withToken(Map{{"fieldName", 7}})},
        BadBody{"field_name_empty", withToken(Map{{"fieldName", ""}})},
        BadBody{"record_name_not_text", withToken(Map{{"fieldName", "a"}, {"recordName", 1}})},
        BadBody{"record_type_not_text", withToken(Map{{"fieldName", "a"}, {"recordType", List{}}})},
        BadBody{"zone_id_not_an_object",
                Map{{"zoneID", "Notes"}, {"tokens", List{Map{{"fieldName", "a"}}}}}},
        BadBody{"zone_name_not_text",
                Map{{"zoneID", Map{{"zoneName", 3}}}, {"tokens", List{Map{{"fieldName", "a"}}}}}}),
    ck::testing::CaseName());

TEST_F(AssetUploads, TwoHundredTokensAreAllowed) {
  start();
  // uploadPaths() returns an empty list when the request is refused, so the count also shows that
  // it was accepted.
  EXPECT_EQ(uploadPaths(200).size(), 200u);
}

}  // namespace
}  // namespace ck::server::asset_test
