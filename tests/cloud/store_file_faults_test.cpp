// The local store when the file system refuses one of the calls it makes
// besides writing: making and checking its directories, reading an upload,
// locking against other processes, listing its copies. Each fault ends as an
// error naming the system's reason, loses nothing stored, and a later
// operation without the fault works.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "local_cloud_client.h"
#include "support/faulty_file_system.h"

namespace ck::cloud::testing {
namespace {

using ck::testing::FaultyFileSystem;
using ck::testing::FileFault;

class StoreFileFaults : public LocalCloudTest {
 protected:
  std::unique_ptr<CloudService> openFaulty(const std::string& store, FaultyFileSystem& files) {
    return local::makeLocalCloudService({store, faultsPath(), &systemThreadStarter(), &files});
  }
  static Database& databaseOf(CloudService& cloud) {
    return *cloud.containerWithIdentifier(kContainer)->privateCloudDatabase();
  }
  // Saves a record with an asset holding its name; the error of the modify,
  // or else of the record.
  std::optional<Error> saveWithAsset(Database& db, const std::string& name) {
    Record record = note(name);
    record.set("contentAsset", AssetUpload{fileWith(name + ".txt", name)});
    ModifyReply reply = modify(db, {record});
    if (reply.finalError) return reply.finalError;
    if (reply.saved.size() != 1) return Error{};
    if (const auto* error = std::get_if<Error>(&reply.saved[0].second)) return *error;
    return std::nullopt;
  }
};

// The first operation on a store not yet made, or made by hand, fails to
// open it; the next process opens it as usual, private.
TEST_F(StoreFileFaults, AStoreThatCannotBePreparedIsReportedAndLeftUsable) {
  struct Case {
    const char* label;
    FileFault fault;
    std::function<void(const std::string& store)> before;
  };
  const auto none = [](const std::string&) {};
  const Case cases[] = {
      {"its parent cannot be made", {FileCall::kMakeDirectory, EACCES, "parent", 1}, none},
      {"it cannot be made", {FileCall::kMakeDirectory, ENOSPC, "/store", 1}, none},
      {"its asset directory cannot be made", {FileCall::kMakeDirectory, ENOSPC, "assets", 1}, none},
      {"it cannot be inspected", {FileCall::kStatus, EIO, "/store", 1}, none},
      {"it cannot be made private",
       {FileCall::kChangeMode, EPERM, "/store", 1},
       [](const std::string& store) {
         std::filesystem::create_directories(store);
         ::chmod(store.c_str(), 0750);
       }},
      {"the database cannot be created", {FileCall::kCreate, ENOSPC, "cloud.sqlite3", 1}, none},
      {"the database cannot be opened", {FileCall::kOpenForReading, EIO, "cloud.sqlite3", 1}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ck::testing::TempDir root;
    std::string store = root.file("parent/store");
    c.before(store);
    FaultyFileSystem files;
    files.inject(c.fault);
    ZoneReply refused = saveZone(databaseOf(*openFaulty(store, files)), zone);
    EXPECT_EQ(files.failed(), 1);
    EXPECT_FALSE(refused.zone);
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->isCloud(kServiceUnavailable)) << refused.error->code;
    EXPECT_NE(refused.error->localizedDescription.find(std::strerror(c.fault.error)),
              std::string::npos)
        << refused.error->localizedDescription;

    auto healthy = local::makeLocalCloudService({store, faultsPath()});
    EXPECT_TRUE(saveZone(databaseOf(*healthy), zone).zone);
    struct stat info {};
    ASSERT_EQ(::stat(store.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
}

// On a store in use: the failing call fails the operation (or the one record
// it concerns), and what was stored before is still there.
TEST_F(StoreFileFaults, AFailingCallOnAStoreInUseLosesNothing) {
  ASSERT_FALSE(saveWithAsset(db(), "kept"));

  struct Case {
    const char* label;
    FileFault fault;
    // Runs the operation on `faulty`; gives the error the caller sees.
    std::function<std::optional<Error>(Database& faulty)> run;
  };
  const Case cases[] = {
      {"a fetch cannot lock out removals",
       {FileCall::kLock, ENOLCK, "assets.lock"},
       [this](Database& faulty) { return fetchChanges(faulty, zone).finalError; }},
      {"a save cannot lock out removals",
       {FileCall::kLock, ENOLCK, "assets.lock"},
       [this](Database& faulty) { return saveWithAsset(faulty, "added"); }},
      {"an upload cannot be opened",
       {FileCall::kOpenForReading, EIO, "refused.txt"},
       [this](Database& faulty) { return saveWithAsset(faulty, "refused"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FaultyFileSystem files;
    files.inject(c.fault);
    std::optional<Error> error = c.run(databaseOf(*openFaulty(storeDir(), files)));
    EXPECT_GE(files.failed(), 1);
    EXPECT_TRUE(error);

    FetchReply after = fetchChanges(db(), zone);
    EXPECT_FALSE(after.finalError);
    EXPECT_EQ(after.changedNames(), std::vector<std::string>{"kept"});
    const Record* stored = after.record("kept");
    ASSERT_TRUE(stored);
    const auto* copy = std::get_if<AssetDownload>(stored->get("contentAsset"));
    ASSERT_TRUE(copy && copy->localCopy);
    EXPECT_EQ(readFile(*copy->localCopy), "kept");
  }
}

// A copy no record names stays while the store's copies cannot be listed, or
// the exclusive lock cannot be taken, and goes with a later process.
TEST_F(StoreFileFaults, LeftoverCopiesWaitForASweepThatCanListAndLock) {
  const FileFault faults[] = {
      {FileCall::kListDirectory, EIO, "/assets"},
      // The fetch's shared lock comes first, then the exclusive ones of the
      // removal of listed copies and of the sweep.
      {FileCall::kLock, ENOLCK, "assets.lock", 3},
  };
  const std::string orphan = storeDir() + "/assets/0123ABCD-0000-4000-8000-00000000BEEF";
  service.reset();
  for (const FileFault& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.call));
    fileWith("store/assets/0123ABCD-0000-4000-8000-00000000BEEF", "left over");
    FaultyFileSystem files;
    files.inject(fault);
    auto faulty = openFaulty(storeDir(), files);
    EXPECT_FALSE(fetchChanges(databaseOf(*faulty), zone).finalError);
    faulty.reset();  // the sweep follows the fetch's last callback
    EXPECT_EQ(files.failed(), 1);
    EXPECT_TRUE(std::filesystem::exists(orphan));

    service = openService();
    EXPECT_FALSE(fetchChanges(db(), zone).finalError);
    service.reset();
    EXPECT_FALSE(std::filesystem::exists(orphan));
  }
}

}  // namespace
}  // namespace ck::cloud::testing
