// An asset's whole way through the server: upload URL, upload, the record
// that refers to it, the fetched record's download link, the bytes.
#include <gtest/gtest.h>

#include "base/json_write.h"
#include "server_fixture.h"

namespace ck::server::testing {
namespace {

// Drives one asset through a running server in a single test, with each step using what the answer
// before it gave. It creates zone Z, asks for an upload URL, posts the bytes there, and saves a
// record whose field holds the answered singleFile. It then reads the record back through
// changes/zone and fetches the bytes from the download link found in it.
class AssetFlowTest : public ServerFixture {};

// Replaces the first occurrence only, and returns the URL unchanged when the placeholder is
// absent.
std::string replaced(std::string url, const std::string& placeholder, const std::string& by) {
  size_t at = url.find(placeholder);
  if (at != std::string::npos) url.replace(at, placeholder.size(), by);
  return url;
}

TEST_F(AssetFlowTest, AnUploadedFileComesBackByteForByteThroughItsRecordsDownloadLink) {
  startServer();
  ASSERT_EQ(
      call(
          "POST", "zones/modify",
          R"({"operations": [{"operationType": "create", "zone": {"zoneID": {"zoneName": "Z"}}}]})")
          .status,
      200);
  Answer tokens = call("POST", "assets/upload",
                       R"({"zoneID": {"zoneName": "Z"}, "tokens": [{"recordName": "a",)"
                       R"( "recordType": "Note", "fieldName": "file"}]})");
  ASSERT_EQ(tokens.status, 200) << tokens.text;
  const Map& token = tokens.body->find("tokens")->asList().at(0).asMap();
  EXPECT_EQ(token.find("fieldName")->asString(), "file");

  // 3 << 20 is 3145728 bytes. i * 7 alone repeats every 256 bytes, so i / 4096 shifts each
  // 4096-byte block by one: byte 0 is 0 but byte 4096 is 1, and swapped blocks show.
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  Answer uploaded =
      request("POST", token.find("url")->asString(), bytes, "application/octet-stream");
  ASSERT_EQ(uploaded.status, 200) << uploaded.text;
  const Map& singleFile = uploaded.body->find("singleFile")->asMap();
  EXPECT_EQ(singleFile.find("size")->asInt(), static_cast<int64_t>(bytes.size()));

  // The singleFile dictionary goes back whole as the field's value, as the upload answered it.
  Map op{{"operationType", "forceUpdate"},
         {"record", Map{{"recordName", "a"},
                        {"recordType", "Note"},
                        {"fields", Map{{"file", Map{{"value", singleFile}}}}}}}};
  Map modify{{"zoneID", Map{{"zoneName", "Z"}}}, {"operations", List{Value(op)}}};
  Answer saved = call("POST", "records/modify", *writeJson(modify));
  ASSERT_EQ(saved.status, 200) << saved.text;
  // A 200 status covers the request only; a refused record carries its own serverErrorCode inside
  // it.
  ASSERT_FALSE(saved.body->find("records")->asList().at(0).asMap().contains("serverErrorCode"))
      << saved.text;

  Answer changes = call("POST", "changes/zone", R"({"zones": [{"zoneID": {"zoneName": "Z"}}]})");
  ASSERT_EQ(changes.status, 200) << changes.text;
  const Map& record =
      changes.body->find("zones")->asList().at(0).asMap().find("records")->asList().at(0).asMap();
  const Map& file = record.find("fields")->asMap().find("file")->asMap();
  EXPECT_EQ(file.find("type")->asString(), "ASSETID");
  const Map& asset = file.find("value")->asMap();
  EXPECT_EQ(asset.find("size")->asInt(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(asset.find("fileChecksum")->asString(), singleFile.find("fileChecksum")->asString());
  std::string link = asset.find("downloadURL")->asString();
  ASSERT_NE(link.find("${f}"), std::string::npos) << link;

  Answer downloaded = request("GET", replaced(link, "${f}", "note.bin"));
  ASSERT_EQ(downloaded.status, 200);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 3 MiB strings on failure.
  EXPECT_TRUE(downloaded.text == bytes) << "downloaded bytes differ";
}

}  // namespace
}  // namespace ck::server::testing
