// A store written by the previous version of the helper opens, upgraded in
// place, with its records and attachments intact.
#include <filesystem>

#include "cloud/local/record_table.h"
#include "cloud/local/sqlite_connection.h"
#include "cloud/local/zone_table.h"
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
    // Version 1 was version 2 without the list of asset copies to remove,
    // and version 2 was version 3 without the records' creation times.
    local::Connection store(storeDir() + "/cloud.sqlite3");
    store.exec(
        "DROP TABLE unreferenced_assets; ALTER TABLE records DROP COLUMN created; "
        "PRAGMA user_version = 1");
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

TEST_F(SchemaUpgrade, AVersionTwoStoreGainsCreationTimesForNewRecordsOnly) {
  ASSERT_FALSE(modify(db(), {note("old")}).finalError);
  service.reset();
  {
    // Version 2 was version 3 without the records' creation times.
    local::Connection store(storeDir() + "/cloud.sqlite3");
    store.exec("ALTER TABLE records DROP COLUMN created; PRAGMA user_version = 2");
  }

  service = openService();
  ASSERT_TRUE(fetchRecord("old"));
  Record updated = note("old");
  updated.set("title", std::string("kept"));
  ASSERT_FALSE(modify(db(), {updated, note("new")}).finalError);
  EXPECT_EQ(std::get<std::string>(*fetchRecord("old")->get("title")), "kept");

  local::Connection store(storeDir() + "/cloud.sqlite3");
  EXPECT_EQ(store.userVersion(), 3);
  std::optional<local::ZoneRow> zoneRow = local::findZone(store, kContainer, zone);
  ASSERT_TRUE(zoneRow);
  std::optional<local::RecordRow> old = local::findRecord(store, zoneRow->id, "old");
  std::optional<local::RecordRow> fresh = local::findRecord(store, zoneRow->id, "new");
  ASSERT_TRUE(old && fresh);
  // Saved before the upgrade: its creation time stays unknown.
  EXPECT_FALSE(old->created);
  ASSERT_TRUE(fresh->created);
  EXPECT_EQ(*fresh->created, fresh->modified);
}

}  // namespace
}  // namespace ck::cloud::testing
