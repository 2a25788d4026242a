// Field values through records/modify and back out of records/lookup: every
// kind exactly as sent, values a record refuses, and assets from uploads.
#include <filesystem>
#include <fstream>

#include "wire_store_fixture.h"

namespace ck::server::testing {
namespace {

using ck::testing::obj;

// Sends field values as raw JSON text in a forceReplace of one record, so that each test controls
// exactly what the store has to read. An asset field takes two steps: upload() writes the bytes
// and registers the receipt with the fake, then singleFile() builds the field that refers to it.
class WireFields : public WireStoreTest {
 protected:
  // Saves record `name` with `fields` (JSON text); gives the answer entry.
  Map save(const std::string& name, const std::string& fields) {
    // `name` and `fields` are spliced in without escaping, so `name` must need none and `fields`
    // must be a whole JSON object.
    List answer = modify(R"({"zoneID":{"zoneName":"Notes"},"operations":[{"operationType":)"
                         R"("forceReplace","record":{"recordName":")" +
                         name + R"(","recordType":"Note","fields":)" + fields + "}}]}");
    // For a whole-request error, recordsOf has already failed the test by the time the empty map
    // is returned.
    return answer.size() == 1 ? answer[0].asMap() : Map{};
  }

  // An upload the fake receipts know as `receipt`, holding `bytes`.
  UploadedAsset upload(const std::string& receipt, const std::string& bytes,
                       const std::string& zoneName = "Notes") {
    std::string path = dir.file("upload-" + receipt);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the receipt is announced.
    std::ofstream(path) << bytes;
    UploadedAsset asset{path, static_cast<int64_t>(bytes.size()), wireChecksumOf(bytes)};
    // The fake finds a receipt only for the same container and zone. Requests here go to Notes, so
    // an upload for another zone is not found.
    receipts.uploads[receipt] = {kContainer, zoneName, asset};
    return asset;
  }

  // Checksum and size come from the `asset` passed in, not from the registered receipt, so a test
  // can alter a copy to make the two disagree.
  static std::string singleFile(const std::string& receipt, const UploadedAsset& asset) {
    return R"({"value":{"receipt":")" + receipt + R"(","fileChecksum":")" + asset.fileChecksum +
           R"(","size":)" + std::to_string(asset.size) +
           R"(,"wrappingKey":"k","referenceChecksum":"r"},"type":"ASSETID"})";
  }
};

TEST_F(WireFields, EveryKindComesBackExactlyAsSent) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: a value passed through one would
  // come back ending in 992. The lists add an empty string, empty bytes, a negative timestamp and
  // a list without elements.
  const std::string fields =
      R"({)"
      R"("s":{"value":"h\u00e9llo","type":"STRING"},)"
      R"("i":{"value":9007199254740993,"type":"INT64"},)"
      R"("d":{"value":2.5,"type":"DOUBLE"},)"
      R"("t":{"value":1700000000123,"type":"TIMESTAMP"},)"
      R"("b":{"value":"AAEC/w==","type":"BYTES"},)"
      R"("ref":{"value":{"recordName":"other","zoneID":{"zoneName":"Notes"},"action":"DELETE_SELF"},"type":"REFERENCE"},)"
      R"("loc":{"value":{"latitude":52.5,"longitude":13.4,"altitude":34,"timestamp":1700000000000},"type":"LOCATION"},)"
      R"("sl":{"value":["a","",  "c"],"type":"STRING_LIST"},)"
      R"("il":{"value":[1,-2,9007199254740993],"type":"INT64_LIST"},)"
      R"("dl":{"value":[0.5,3],"type":"DOUBLE_LIST"},)"
      R"("tl":{"value":[0,-62135596800000],"type":"TIMESTAMP_LIST"},)"
      R"("bl":{"value":["AA==",""],"type":"BYTES_LIST"},)"
      R"("rl":{"value":[{"recordName":"x","action":"NONE"}],"type":"REFERENCE_LIST"},)"
      R"("ll":{"value":[{"latitude":1,"longitude":2}],"type":"LOCATION_LIST"},)"
      R"("el":{"value":[],"type":"STRING_LIST"},)"
      R"("ul":{"value":[1,"a"],"type":"UNKNOWN_LIST"})"
      R"(})";
  Map saved = save("r", fields);
  EXPECT_EQ(errorCode(saved), "");
  // Both sides go through the same writer, so spacing and escapes in the literal do not matter.
  // The modify answer is checked first, then a separate lookup of the stored record.
  EXPECT_EQ(jsonOf(key(saved, "fields")), jsonOf(obj(fields)));
  EXPECT_EQ(jsonOf(key(lookup("r"), "fields")), jsonOf(obj(fields)));
}

// Without a type, a whole number becomes INT64 and one with a fraction DOUBLE. A boolean has no
// kind of its own here: true comes back as INT64 1.
TEST_F(WireFields, UntypedScalarsTakeTheirJsonKind) {
  Map saved =
      save("r", R"({"s":{"value":"x"},"i":{"value":3},"d":{"value":0.25},"f":{"value":true}})");
  EXPECT_EQ(jsonOf(key(saved, "fields")),
            jsonOf(obj(R"({"s":{"value":"x","type":"STRING"},"i":{"value":3,"type":"INT64"},)"
                       R"("d":{"value":0.25,"type":"DOUBLE"},"f":{"value":1,"type":"INT64"}})")));
}

TEST_F(WireFields, ValuesThatDoNotReadFailTheirRecordOnly) {
  // The cases range from a field that is no object, or has no value, to values that contradict
  // their type. A list without a type is refused, and so is an ASSETID_LIST even when empty.
  const char* refused[] = {
      R"({"f":5})",
      R"({"f":{"type":"STRING"}})",
      R"({"f":{"value":5,"type":"STRING"}})",
      R"({"f":{"value":1.5,"type":"INT64"}})",
      R"({"f":{"value":"not base64!","type":"BYTES"}})",
      R"({"f":{"value":"x","type":"NO_SUCH_TYPE"}})",
      R"({"f":{"value":"x","type":"REFERENCE"}})",
      R"({"f":{"value":[1,"a"],"type":"INT64_LIST"}})",
      R"({"f":{"value":[1,2]}})",
      R"({"f":{"value":{"latitude":1}}})",
      R"({"f":{"value":[],"type":"ASSETID_LIST"}})",
  };
  for (const char* fields : refused) {
    SCOPED_TRACE(fields);
    // The snapshot includes change sequence numbers as well as rows, so a refused save that only
    // advanced a counter would be caught.
    std::string before = storeSnapshot();
    EXPECT_EQ(errorCode(save("r", fields)), "BAD_REQUEST");
    EXPECT_EQ(storeSnapshot(), before);
  }
}

TEST_F(WireFields, AnUploadedAssetIsStoredAndAnsweredWithItsChecksumAndLink) {
  UploadedAsset asset = upload("receipt-1", "attachment bytes");
  Map saved = save("r", R"({"file":)" + singleFile("receipt-1", asset) + "}");
  ASSERT_EQ(errorCode(saved), "");
  // The save's own answer and a later lookup must both describe the asset in full.
  for (const Map& record : {saved, lookup("r")}) {
    const Map& file = key(key(record, "fields").asMap(), "file").asMap();
    EXPECT_EQ(key(file, "type"), Value("ASSETID"));
    const Map& value = key(file, "value").asMap();
    EXPECT_EQ(key(value, "fileChecksum"), Value(wireChecksumOf("attachment bytes")));
    EXPECT_EQ(key(value, "size"), Value(int64_t{16}));
    std::string url = key(value, "downloadURL").asString();
    // Only the two ends are compared, since the copy's name between them is the store's to choose.
    // The ${f} must arrive as literal text.
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:1/download/")) << url;
    EXPECT_TRUE(url.ends_with("/${f}")) << url;
  }
  // The store holds its own copy: the upload may go.
  std::filesystem::remove(asset.path);
  // Held in a variable because `value` below refers into it; key() returns a reference, which
  // would dangle if the map were a temporary.
  Map again = lookup("r");
  const Map& value = key(key(key(again, "fields").asMap(), "file").asMap(), "value").asMap();
  EXPECT_EQ(key(value, "size"), Value(int64_t{16}));
}

TEST_F(WireFields, UploadsThatDoNotMatchAreRefused) {
  UploadedAsset asset = upload("good", "bytes");
  UploadedAsset otherZone = upload("other-zone", "bytes", "Elsewhere");
  // The altered copies leave the registered receipt as it was: it still says 5 bytes while this
  // field claims 6.
  UploadedAsset wrongSize = asset;
  wrongSize.size += 1;
  UploadedAsset wrongChecksum = asset;
  wrongChecksum.fileChecksum = wireChecksumOf("other bytes");
  const std::string refused[] = {
      singleFile("unknown", asset),
      singleFile("other-zone", otherZone),
      singleFile("good", wrongSize),
      singleFile("good", wrongChecksum),
      R"({"value":{"receipt":"good"},"type":"ASSETID"})",
      R"({"value":"good","type":"ASSET"})",
  };
  for (const std::string& field : refused) {
    SCOPED_TRACE(field);
    EXPECT_EQ(errorCode(save("r", R"({"file":)" + field + "}")), "BAD_REQUEST");
    // The record never existed before, so NOT_FOUND shows that the refused save did not create it
    // without its file.
    EXPECT_EQ(errorCode(lookup("r")), "NOT_FOUND");
  }
  // Untagged and tagged ASSET are both read as uploads.
  std::string untagged = singleFile("good", asset);
  // Cuts from the comma before "type" to the end, which also drops the field's closing brace; the
  // added "}" restores it.
  untagged = untagged.substr(0, untagged.find(R"(,"type")")) + "}";
  EXPECT_EQ(errorCode(save("r", R"({"file":)" + untagged + "}")), "");
}

TEST_F(WireFields, ReplacingAnAssetReleasesTheOldCopy) {
  UploadedAsset first = upload("one", "first");
  UploadedAsset second = upload("two", "second");
  save("r", R"({"file":)" + singleFile("one", first) + "}");
  // Counts regular files in the store's asset directory; each entry adds 0 or 1.
  auto copies = [&] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(backend.assets().directory()))
      n += entry.is_regular_file();
    return n;
  };
  EXPECT_EQ(copies(), 1u);
  save("r", R"({"file":)" + singleFile("two", second) + "}");
  // The second save adds a copy and must drop the first. If the old one were kept, this would be
  // 2.
  EXPECT_EQ(copies(), 1u);
}

// A planned missing file changes only where the record's asset links lead.
TEST_F(WireFields, APlannedMissingFileLinksToADownloadThatIsNotThere) {
  // Both records get the same bytes and are saved without a fault plan, so the name matched by the
  // rule is what sets them apart.
  for (const char* name : {"kept", "missing"}) {
    UploadedAsset asset = upload(std::string("receipt-") + name, "bytes");
    ASSERT_EQ(errorCode(save(
                  name, R"({"file":)" + singleFile(std::string("receipt-") + name, asset) + "}")),
              "");
  }
  // The rule names fetchChanges, and a lookup given this plan is expected to follow it too.
  cloud::local::FaultPlan plan =
      faults(R"({"rules":[{"op":"fetchChanges","record":"missing","assetFile":"missing"}]})");
  List answer = recordsOf(lookupReply(
      obj(R"({"zoneID":{"zoneName":"Notes"},"records":[{"recordName":"kept"},{"recordName":"missing"}]})"),
      plan));
  ASSERT_EQ(answer.size(), 2u);
  // Returns a copy of the map. key() on that copy gives a reference into it, so the result has to
  // be used within the same expression.
  auto fileOf = [](const Value& record) {
    return key(key(key(record.asMap(), "fields").asMap(), "file").asMap(), "value").asMap();
  };
  EXPECT_NE(key(fileOf(answer[0]), "downloadURL"), Value(links.missingDownloadURL()));
  EXPECT_EQ(key(fileOf(answer[1]), "downloadURL"), Value(links.missingDownloadURL()));
  // The size is still that of "bytes", 5: the rest of the asset's value is answered as usual.
  EXPECT_EQ(key(fileOf(answer[1]), "size"), Value(int64_t{5}));
}

// An upload is spent once a committed record holds its copy; one whose
// record failed, or whose atomic request failed, stays for a retry.
TEST_F(WireFields, OnlyCommittedRecordsReleaseTheirUploads) {
  // A refused operation carries a valid file plus "bad":5, which is no field object, so the record
  // fails for a reason unrelated to its upload. The closing "}}}" ends fields, record and
  // operation.
  auto operation = [&](const std::string& name, const std::string& receipt, bool refused) {
    UploadedAsset asset = upload(receipt, "bytes of " + receipt);
    return R"({"operationType":"forceReplace","record":{"recordName":")" + name +
           R"(","recordType":"Note","fields":{"file":)" + singleFile(receipt, asset) +
           (refused ? R"(,"bad":5)" : "") + "}}}";
  };
  auto request = [&](bool atomic, const std::string& first, const std::string& second) {
    return R"({"zoneID":{"zoneName":"Notes"},"atomic":)" + std::string(atomic ? "true" : "false") +
           R"(,"operations":[)" + first + "," + second + "]}";
  };
  List answer =
      modify(request(false, operation("a", "saved", false), operation("b", "refused", true)));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(errorCode(answer[0].asMap()), "");
  EXPECT_EQ(errorCode(answer[1].asMap()), "BAD_REQUEST");
  // The whole list is compared, so this also rules out a release of "refused" and a second release
  // of "saved".
  EXPECT_EQ(receipts.released, std::vector<std::string>{"saved"});

  answer =
      modify(request(true, operation("c", "in-atomic", false), operation("d", "refused-2", true)));
  ASSERT_EQ(answer.size(), 2u);
  // Record c is valid by itself and fails only because d does. Which code it gets is left open.
  EXPECT_NE(errorCode(answer[0].asMap()), "");
  // Unchanged from the first request: "in-atomic" was not released, although its own record had
  // nothing wrong.
  EXPECT_EQ(receipts.released, std::vector<std::string>{"saved"});
}

}  // namespace
}  // namespace ck::server::testing
