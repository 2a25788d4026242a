// Asset bytes through a web session: a file streamed up to an upload URL,
// referred to by a record, and streamed back down into a private file; and
// the downloads that must leave no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

using namespace std::chrono_literals;

// Sends an asset through the calls a client would make, in the order they depend on each other.
// SetUp sets the user token, starts the fixture's server and creates the zone Notes, which the
// record save needs. uploadURL then asks for a place to send the bytes, the session's upload
// answers with a singleFile dictionary, and downloadURLAfterSaving puts that dictionary into
// record "a" and reads a link back out of a zone fetch. The tests download by that link and check
// the disk as well as the returned error.
class AssetTransferTest : public WebSessionFixture {
 protected:
  void SetUp() override {
    keeper_.token = kUserToken;
    startServer();
    Map zone{{"zoneID", Map{{"zoneName", "Notes"}}}};
    Map create{{"operationType", "create"}, {"zone", zone}};
    objectOf(session().call(HttpMethod::kPost, "zones/modify",
                            Map{{"operations", List{Value(create)}}}));
  }

  std::string uploadURL() {
    Map request{
        {"zoneID", Map{{"zoneName", "Notes"}}},
        {"tokens",
         List{Value(Map{{"recordName", "a"}, {"recordType", "Note"}, {"fieldName", "file"}})}}};
    Map tokens = objectOf(session().call(HttpMethod::kPost, "assets/upload", request));
    const Value* list = tokens.find("tokens");
    // A missing or empty list must be caught before front(), which is undefined on an empty list.
    // ASSERT macros return void and cannot be used in a function that gives a string, hence
    // ADD_FAILURE and an empty URL.
    if (!list || !list->isList() || list->asList().empty()) {
      ADD_FAILURE() << "no upload token";
      return "";
    }
    return list->asList().front().asMap().find("url")->asString();
  }

  // Saves record "a" with `singleFile` as its asset and gives the asset's
  // downloadURL as a fetch of the zone shows it.
  std::string downloadURLAfterSaving(const Map& singleFile) {
    Map op{{"operationType", "forceUpdate"},
           {"record", Map{{"recordName", "a"},
                          {"recordType", "Note"},
                          {"fields", Map{{"file", Map{{"value", singleFile}}}}}}}};
    Map modify{{"zoneID", Map{{"zoneName", "Notes"}}}, {"operations", List{Value(op)}}};
    objectOf(session().call(HttpMethod::kPost, "records/modify", modify));
    // No syncToken is sent, so the answer is not limited to changes after some earlier point and
    // the record just saved is in it.
    Map fetch{{"zones", List{Value(Map{{"zoneID", Map{{"zoneName", "Notes"}}}})}}};
    Map changes = objectOf(session().call(HttpMethod::kPost, "changes/zone", fetch));
    // Index 0 is enough for both lists: one zone is asked for and "a" is the one record saved in
    // it. The reference points into `changes`, which must outlive it.
    const Map& record =
        changes.find("zones")->asList().at(0).asMap().find("records")->asList().at(0).asMap();
    return record.find("fields")
        ->asMap()
        .find("file")
        ->asMap()
        .find("value")
        ->asMap()
        .find("downloadURL")
        ->asString();
  }

  // A 5 MB file of bytes that repeat no short pattern, and the bytes.
  std::string writeAssetFile(const std::string& path) const {
    std::string bytes(5 << 20, '\0');
    // i * 131 alone would repeat after 256 bytes; i / 7919 shifts the pattern by one at each
    // multiple of 7919, so a block lost, doubled or swapped shows up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 131 + i / 7919) & 0xff);
    // The temporary stream closes at the end of this statement, so the bytes are flushed before an
    // upload opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
  }

  static std::string contentOf(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file, so a
    // caller that cares must check existence itself.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(AssetTransferTest, AnUploadedFileComesBackByteForByteIntoAPrivateFile) {
  std::string source = dir_.file("source.bin");
  std::string bytes = writeAssetFile(source);
  Map uploaded = objectOf(session().upload(uploadURL(), source));
  const Value* singleFile = uploaded.find("singleFile");
  ASSERT_TRUE(singleFile && singleFile->isMap());
  EXPECT_EQ(singleFile->asMap().find("size")->asInt(), static_cast<int64_t>(bytes.size()));

  std::string link = downloadURLAfterSaving(singleFile->asMap());
  // The link holds the literal text ${f}, and the test hands it to download without filling it in.
  ASSERT_NE(link.find("${f}"), std::string::npos) << link;
  std::string target = dir_.file("downloaded.bin");
  std::optional<Error> error = session().download(link, target);
  ASSERT_FALSE(error) << error->localizedDescription;
  // EXPECT_EQ would print both 5 MB strings on a mismatch.
  EXPECT_TRUE(contentOf(target) == bytes) << "the downloaded bytes differ";
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(AssetTransferTest, AFailedDownloadLeavesNoFileAndTouchesNoneThatExists) {
  std::string source = dir_.file("source.bin");
  writeAssetFile(source);
  Map uploaded = objectOf(session().upload(uploadURL(), source));
  ASSERT_TRUE(uploaded.contains("singleFile"));
  std::string link = downloadURLAfterSaving(uploaded.find("singleFile")->asMap());

  // The file named is there already: it is neither replaced nor removed.
  std::string existing = dir_.file("existing.bin");
  std::ofstream(existing) << "mine";
  // download gives an optional Error, so true means that it failed.
  ASSERT_TRUE(session().download(link, existing));
  EXPECT_EQ(contentOf(existing), "mine");

  struct Case {
    const char* name;
    std::string url;
    int64_t code;
  };
  std::string forged = link;
  // Overwrites the four characters just before the last "/${f}": ".../wxyz/${f}" becomes
  // ".../0000/${f}". The length and the rest of the link stay as they were.
  forged.replace(forged.rfind("/${f}") - 4, 4, "0000");  // the signature's tail
  const Case cases[] = {
      {"forged link", forged, kPermissionFailure},
      {"missing download", server_->baseURL() + "/download/none", kUnknownItem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same name. A file left by the first would make the second fail because
    // its target exists, not because of its URL.
    std::string target = dir_.file("failed.bin");
    std::optional<Error> error = session().download(c.url, target);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code) << error->localizedDescription;
    EXPECT_FALSE(std::filesystem::exists(target));
  }

  // An expired link: 410 Gone.
  clock_.advance(std::chrono::hours(24));
  std::string target = dir_.file("expired.bin");
  // The link itself is unaltered and just the clock has moved, so the code differs from the forged
  // link's: an unknown item, not a permission failure.
  std::optional<Error> expired = session().download(link, target);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->code, kUnknownItem) << expired->localizedDescription;
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(AssetTransferTest, AFileThatCannotBeReadIsNotUploaded) {
  // A real upload URL, so that the URL is not what either upload fails on.
  std::string url = uploadURL();
  Error missing = errorOf(session().upload(url, dir_.file("absent.bin")));
  EXPECT_EQ(missing.code, kAssetFileNotFound);
  // A directory does exist, so a check for existence alone would let it through; it must give the
  // same code as an absent file.
  Error directory = errorOf(session().upload(url, dir_.path()));
  EXPECT_EQ(directory.code, kAssetFileNotFound);
}

}  // namespace
}  // namespace ck::cloud::web::testing
