// The store keeps note text to its user: directories 0700 and files 0600
// whatever the umask, a store directory someone else controls refused, and
// attachment references read from the store used only as names of its own
// copies.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cloud/local/field_codec.h"
#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

namespace fs = std::filesystem;

// Runs the store under different umasks, modes and owners and reads the resulting permissions
// straight from the file system. Helpers read a mode, hold a umask for one scope and use a store
// once so that its files exist. A store that others can merely read is narrowed to its owner,
// while one that others can write or own is refused before anything is put in it. The last test
// plants damaged attachment references in stored records and checks that files outside the store's
// own copies stay untouched.
constexpr mode_t kAbsent = 07777;

// Uses lstat, so a symbolic link is judged itself and not its target. The mask drops the file
// type: 0100600 becomes 0600. A failed lookup gives kAbsent, which no mode expected here equals.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return kAbsent;
  return info.st_mode & 07777;
}

// The process umask for the length of one case.
class UmaskScope {
 public:
  // The umask belongs to the whole process, so it also applies to files made on the service's own
  // thread. The call returns the mask it replaces, which the destructor puts back.
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

Database& databaseOf(CloudService& service) {
  return *service.containerWithIdentifier("iCloud.test")->privateCloudDatabase();
}

// Saves a note with an attachment and fetches it, so that every file of the store exists.
void useStore(Database& db, const std::string& upload) {
  ZoneID zone{"Z"};
  // A failed ASSERT returns only from this helper; the calling test goes on with its own checks.
  ASSERT_TRUE(saveZone(db, zone).zone);
  Record r("Note", RecordID{"n", zone});
  r.set("contentAsset", AssetUpload{upload});
  ASSERT_FALSE(modify(db, {r}).finalError);
  ASSERT_TRUE(fetchChanges(db, zone).record("n"));
}

void expectMode(const std::string& path, mode_t expected) {
  EXPECT_EQ(modeOf(path), expected) << path << " is " << std::oct << modeOf(path);
}

TEST(StorePrivacy, EveryDirectoryAndFileIsPrivateWhateverTheUmask) {
  // A mask can only take bits away. Under 0 nothing is removed, so the store must ask for narrow
  // modes itself; under 0277 a directory asked for as 0700 would end up 0500, without the owner's
  // write bit.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    ck::testing::TempDir dir;
    std::string store = dir.file("store");
    std::string upload = dir.file("upload.txt");
    std::ofstream(upload) << "private note";
    // Set after the upload is written, and declared before the service, so the service is
    // destroyed while the mask still applies.
    UmaskScope scope(mask);
    auto service = local::makeLocalCloudService({store, std::nullopt});
    useStore(databaseOf(*service), upload);

    expectMode(store, 0700);
    expectMode(store + "/assets", 0700);
    expectMode(store + "/cloud.sqlite3", 0600);
    expectMode(store + "/assets.lock", 0600);
    // Present while the service keeps a connection open.
    for (const char* suffix : {"-wal", "-shm"})
      if (modeOf(store + "/cloud.sqlite3" + suffix) != kAbsent)
        expectMode(store + "/cloud.sqlite3" + suffix, 0600);
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(store + "/assets")) {
      expectMode(entry.path().string(), 0600);
      ++copies;
    }
    // Guards the loop above, which would pass without checking anything if the directory were
    // empty.
    EXPECT_EQ(copies, 1u);
  }
}

TEST(StorePrivacy, AStoreLeftReadableToOthersIsNarrowedWhenOpened) {
  ck::testing::TempDir dir;
  std::string store = dir.file("store");
  std::string upload = dir.file("upload.txt");
  std::ofstream(upload) << "private note";
  // The service is a temporary that ends with this statement, so no service holds the store while
  // the modes are changed.
  useStore(databaseOf(*local::makeLocalCloudService({store, std::nullopt})), upload);
  // As an older helper under umask 022 left it.
  const std::pair<std::string, mode_t> wide[] = {{store, 0755},
                                                 {store + "/assets", 0755},
                                                 {store + "/cloud.sqlite3", 0644},
                                                 {store + "/assets.lock", 0644}};
  for (const auto& [path, mode] : wide) ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;

  auto service = local::makeLocalCloudService({store, std::nullopt});
  // The fetch makes the service open the store, so it has to come before the modes are checked.
  EXPECT_TRUE(fetchChanges(databaseOf(*service), ZoneID{"Z"}).record("n"));
  // Directories go from 0755 to 0700 and files from 0644 to 0600.
  for (const auto& [path, mode] : wide) expectMode(path, mode == 0755 ? 0700 : 0600);
}

TEST(StorePrivacy, AStoreDirectoryThatOthersControlIsRefusedWithAnError) {
  struct Case {
    const char* what;
    const char* path;  // inside the store directory, "" for the directory itself
    mode_t mode;
    bool otherOwner;
  };
  const Case cases[] = {
      {"group can write the store", "", 0770, false},
      {"others can write the store", "", 0703, false},
      {"others can write the asset directory", "assets", 0777, false},
      {"another user owns the store", "", 0700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ck::testing::TempDir dir;
    std::string store = dir.file("store");
    fs::create_directories(store + "/assets");
    std::string target = *c.path ? store + "/" + c.path : store;
    // Unlike the creation above, chmod sets the mode exactly, whatever the umask.
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    if (c.otherOwner) {
      // Only root can give a directory away.
      if (::geteuid() != 0) continue;
      ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    auto service = local::makeLocalCloudService({store, std::nullopt});
    ZoneReply reply = saveZone(databaseOf(*service), ZoneID{"Z"});
    EXPECT_FALSE(reply.zone);
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain, kErrorDomain);
    EXPECT_EQ(reply.error->code, 6) << "service unavailable";
    // Code 6 is also what a store that cannot be created reports, so the text is needed to tell a
    // refusal apart.
    EXPECT_NE(reply.error->localizedDescription.find("refusing"), std::string::npos)
        << reply.error->localizedDescription;
    EXPECT_FALSE(fs::exists(store + "/cloud.sqlite3")) << "nothing written into it";
  }
}

using StoredReferences = LocalCloudTest;

TEST_F(StoredReferences, AReferenceNotOfTheStoresFormNeverReachesAFile) {
  std::string inside = fileWith("store/victim", "inside the store");
  std::string outside = fileWith("victim", "outside the store");
  // Seen from the store's assets directory, "../victim" would lead to the file inside the store
  // and "../../victim" to the one outside.
  const std::string references[] = {
      outside,
      "../victim",
      "../../victim",
      "00000000-0000-0000-0000-000000000000/../../victim",
      "00000000-0000-0000-0000-00000000000a",  // lower case: never made by the store
  };
  // Replaces the whole stored field blob of "n" behind the service's back, which a save through
  // the client could not do.
  auto tamper = [&](const std::string& reference) {
    local::StoredFields fields = {{"title", std::string("t")},
                                  {"contentAsset", local::StoredAsset{reference}}};
    overwriteStoredFields(storeDir(), "n", local::encodeFields(fields));
  };
  for (const auto& reference : references) {
    SCOPED_TRACE(reference);
    // The round before ended by deleting "n", so this save makes it anew with a proper attachment.
    Record r = note("n");
    r.set("contentAsset", AssetUpload{fileWith("upload.txt", "upload")});
    ASSERT_FALSE(modify(db(), {r}).finalError);

    tamper(reference);
    std::optional<Record> fetched = fetchRecord("n");
    ASSERT_TRUE(fetched);
    const FieldValue* value = fetched->get("contentAsset");
    // The field must survive as an attachment without a copy; one bad reference does not make the
    // whole fetch fail.
    ASSERT_TRUE(value && std::holds_alternative<AssetDownload>(*value));
    EXPECT_FALSE(std::get<AssetDownload>(*value).localCopy) << "no file for a damaged reference";

    // Overwriting and deleting drop the reference without touching what it names.
    Record overwrite = note("n");
    overwrite.set("contentAsset", std::string("inline"));
    EXPECT_FALSE(modify(db(), {overwrite}).finalError);
    // The overwrite replaced the damaged blob with plain text, so it is planted again for the
    // deletion to meet.
    tamper(reference);
    EXPECT_FALSE(modify(db(), {}, std::vector<RecordID>{id("n")}).finalError);
    // One more write follows, so that a removal put off until a later write would also show in the
    // checks below.
    EXPECT_FALSE(modify(db(), {note("later")}).finalError);
    EXPECT_EQ(readFile(inside), "inside the store");
    EXPECT_EQ(readFile(outside), "outside the store");
  }
}

}  // namespace
}  // namespace ck::cloud::testing
