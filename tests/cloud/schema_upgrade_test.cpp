// A store written by the previous version of the helper opens, upgraded in
// place, with its records and attachments intact.
#include <filesystem>

#include "cloud/local/sqlite_connection.h"
#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using SchemaUpgrade = LocalCloudTest;

TEST_F(SchemaUpgrade, AVersionOneStoreKeepsItsRecordsAndGainsTheRemovalList) {
  Record r = note("old");
  r.set("contentAsset", AssetUpload{fileWith("old.txt", "from before")});
  ASSERT_FALSE(modify(db(), {r}).finalError);
  std::string oldCopy =
      *std::get<AssetDownload>(*fetchRecord("old")->get("contentAsset")).localCopy;
  service.reset();
  {
    // Version 1 was version 2 without the list of asset copies to remove.
    local::Connection store(storeDir() + "/cloud.sqlite3");
    store.exec("DROP TABLE unreferenced_assets; PRAGMA user_version = 1");
  }

  service = openService();
  std::optional<Record> fetched = fetchRecord("old");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(readFile(*std::get<AssetDownload>(*fetched->get("contentAsset")).localCopy),
            "from before");
  Record replaced = note("old");
  replaced.set("contentAsset", AssetUpload{fileWith("new.txt", "after")});
  ASSERT_FALSE(modify(db(), {replaced}).finalError);
  EXPECT_FALSE(std::filesystem::exists(oldCopy));
}

}  // namespace
}  // namespace ck::cloud::testing
