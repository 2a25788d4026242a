// Asset files: copied into the store on save under the store's own names,
// readable on fetch, and removed once no record refers to them.
#include <filesystem>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using AssetStorage = LocalCloudTest;

std::string storedPath(const std::optional<Record>& record,
                       const std::string& field = "contentAsset") {
  if (!record) return "";
  const FieldValue* value = record->get(field);
  if (!value || !std::holds_alternative<Asset>(*value)) return "";
  return std::get<Asset>(*value).fileURL.value_or("");
}

TEST_F(AssetStorage, AFetchedAssetNamesAReadableCopyInsideTheStore) {
  std::string body(5 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  std::string upload = fileWith("upload.bin", body);
  Record r = note("../../escape");
  r.set("contentAsset", Asset{upload});
  ModifyReply saved = modify(db(), {r});
  ASSERT_FALSE(saved.finalError);
  // The upload is the caller's to delete once the modify has ended.
  std::filesystem::remove(upload);

  std::string path = storedPath(fetchRecord("../../escape"));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(readFile(path), body);
  auto canonical = std::filesystem::canonical(path).string();
  auto store = std::filesystem::canonical(storeDir()).string();
  EXPECT_EQ(canonical.rfind(store + "/", 0), 0u) << canonical;
  EXPECT_EQ(path.find("escape"), std::string::npos) << "named by the store, not the record";
  EXPECT_EQ(path.find(zone.zoneName), std::string::npos);
}

TEST_F(AssetStorage, CopiesNoRecordRefersToAreRemoved) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"overwritten by a new asset",
       [this] {
         Record r = note("n");
         r.set("contentAsset", Asset{fileWith("second.txt", "second")});
         ASSERT_FALSE(modify(db(), {r}).finalError);
       }},
      {"replaced by text",
       [this] {
         Record r = note("n");
         r.set("contentAsset", std::string("inline now"));
         ASSERT_FALSE(modify(db(), {r}).finalError);
       }},
      {"field cleared",
       [this] {
         Record r = note("n");
         r.clear("contentAsset");
         ASSERT_FALSE(modify(db(), {r}).finalError);
       }},
      {"record deleted",
       [this] { ASSERT_FALSE(modify(db(), {}, std::vector<RecordID>{id("n")}).finalError); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Record r = note("n");
    r.set("contentAsset", Asset{fileWith("first.txt", "first")});
    r.set("keep", Asset{fileWith("keep.txt", "kept")});
    ASSERT_FALSE(modify(db(), {r}).finalError);
    std::optional<Record> before = fetchRecord("n");
    std::string first = storedPath(before);
    std::string kept = storedPath(before, "keep");
    ASSERT_TRUE(std::filesystem::exists(first));

    c.change();
    EXPECT_FALSE(std::filesystem::exists(first));
    bool recordLives = fetchChanges(db(), zone).record("n") != nullptr;
    EXPECT_EQ(std::filesystem::exists(kept), recordLives);
  }
}

TEST_F(AssetStorage, AnUploadThatCannotBeReadFailsItsRecordOnly) {
  Record missing = note("missing");
  missing.set("contentAsset", Asset{dir.file("no-such-file")});
  Record directory = note("directory");
  directory.set("contentAsset", Asset{dir.path()});
  Record noFile = note("no-file");
  noFile.set("contentAsset", Asset{});
  Record good = note("good");
  good.set("contentAsset", Asset{fileWith("ok.txt", "ok")});

  ModifyReply reply = modify(db(), {missing, directory, noFile, good});
  EXPECT_EQ(reply.itemCodes(), (std::vector<int64_t>{16, 16, 16, 0}));
  EXPECT_EQ(fetchChanges(db(), zone).changedNames(), std::vector<std::string>{"good"});
}

}  // namespace
}  // namespace ck::cloud::testing
