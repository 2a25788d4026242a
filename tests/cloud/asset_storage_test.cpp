// Asset files: copied into the store on save under the store's own names,
// readable on fetch, and removed once no record refers to them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <map>

#include "base/file_io.h"
#include "local_cloud_client.h"
#include "support/faulty_file_system.h"

namespace ck::cloud::testing {
namespace {

using AssetStorage = LocalCloudTest;

// Gives the path a fetched record carries for one asset field, or an empty string when the record
// is absent, the field is missing or not an Asset, or the Asset has no fileURL. Tests compare or
// open the result, so a failed lookup shows up as a failed expectation, not as an exception.
std::string storedPath(const std::optional<Record>& record,
                       const std::string& field = "contentAsset") {
  if (!record) return "";
  const FieldValue* value = record->get(field);
  if (!value || !std::holds_alternative<Asset>(*value)) return "";
  return std::get<Asset>(*value).fileURL.value_or("");
}

TEST_F(AssetStorage, AFetchedAssetNamesAReadableCopyInsideTheStore) {
  std::string body(5 << 20, '\0');
  // The body is 5 MiB, and its pattern shifts by one every 4096 bytes: byte 0 is 0, while byte
  // 4096 is 28672 + 1, which is 1 modulo 256. A copy that repeats, drops or swaps neighbouring
  // blocks therefore differs from the upload, which a constant fill would hide.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  std::string upload = fileWith("upload.bin", body);
  // As a file name this record name would climb out of the store's directory, so it tells a store
  // that builds paths from record names from one that picks its own.
  Record r = note("../../escape");
  r.set("contentAsset", Asset{upload});
  ModifyReply saved = modify(db(), {r});
  ASSERT_FALSE(saved.finalError);
  // The upload is the caller's to delete once the modify has ended.
  std::filesystem::remove(upload);

  // The upload is already deleted, so the bytes read below can only come from the store's own
  // copy.
  std::string path = storedPath(fetchRecord("../../escape"));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(readFile(path), body);
  // Both sides are made canonical, so a symbolic link in the temporary directory's path cannot
  // make the prefix comparison fail.
  auto canonical = std::filesystem::canonical(path).string();
  auto store = std::filesystem::canonical(storeDir()).string();
  // rfind with position 0 tests for a prefix. The added slash keeps a sibling directory whose name
  // merely starts like the store's from passing.
  EXPECT_EQ(canonical.rfind(store + "/", 0), 0u) << canonical;
  EXPECT_EQ(path.find("escape"), std::string::npos) << "named by the store, not the record";
  EXPECT_EQ(path.find(zone.zoneName), std::string::npos);
}

// Each case changes a record that holds two assets. The copy behind contentAsset must be gone once
// the modify has returned, while the copy behind keep must last exactly as long as the record
// does.
TEST_F(AssetStorage, CopiesNoRecordRefersToAreRemoved) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"overwritten by a new asset",
       [this] {
         // The save does not set the keep field, yet its copy is expected to survive: a field left
         // out of a save stays as stored.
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
         // Clearing is an explicit change; merely leaving the field out would keep the stored
         // asset, as it does for keep.
         r.clear("contentAsset");
         ASSERT_FALSE(modify(db(), {r}).finalError);
       }},
      {"record deleted",
       [this] { ASSERT_FALSE(modify(db(), {}, std::vector<RecordID>{id("n")}).finalError); }},
  };
  // All cases share the record name n. Setting both fields again here gives each case a fresh pair
  // of copies, whatever the case before it did.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Record r = note("n");
    r.set("contentAsset", Asset{fileWith("first.txt", "first")});
    r.set("keep", Asset{fileWith("keep.txt", "kept")});
    ASSERT_FALSE(modify(db(), {r}).finalError);
    std::optional<Record> before = fetchRecord("n");
    // The paths are noted before the change, since afterwards no record may name them.
    std::string first = storedPath(before);
    std::string kept = storedPath(before, "keep");
    // Without this check an empty or wrong path would let the later test for absence pass, as
    // nothing exists there either.
    ASSERT_TRUE(std::filesystem::exists(first));

    c.change();
    EXPECT_FALSE(std::filesystem::exists(first));
    // Only the deletion case leaves no record, and there the kept copy has to go too.
    bool recordLives = fetchChanges(db(), zone).record("n") != nullptr;
    EXPECT_EQ(std::filesystem::exists(kept), recordLives);
  }
}

// The test and the fetch run in lockstep: the fetch stops in its first callback, the other handle
// writes, then the fetch is released and reads the remaining attachments. The old copies must last
// until the fetch ends and go with the next write.
TEST_F(AssetStorage, AFetchedCopyOutlivesAWriteOfAnotherProcessWhileTheFetchRuns) {
  // The order of these saves matters: a fetch delivers records in the order they were changed, so
  // the one that blocks on first comes before second and third have been read.
  for (const char* name : {"first", "second", "third"}) {
    Record r = note(name);
    r.set("contentAsset", Asset{fileWith(std::string(name) + ".txt", name)});
    ASSERT_FALSE(modify(db(), {r}).finalError);
  }
  std::string secondCopy = storedPath(fetchRecord("second"));
  std::string thirdCopy = storedPath(fetchRecord("third"));

  // A fetch held inside its first callback while another handle replaces one
  // attachment and deletes a record: the later callbacks still read the bytes
  // of the fetch's snapshot.
  auto reached = std::make_shared<std::promise<void>>();
  std::promise<void> go;
  // The callback is stored in a std::function, which needs a copyable lambda. A shared_future can
  // be captured by copy, a plain future cannot.
  std::shared_future<void> goSignal = go.get_future().share();
  // The callbacks capture by copy, so the map sits behind a shared pointer for the test to see
  // what they wrote. It needs no lock, because the test reads it only after the finished promise
  // has been fulfilled.
  auto readInCallback = std::make_shared<std::map<std::string, std::optional<std::string>>>();
  auto finished = std::make_shared<std::promise<void>>();
  auto op = std::make_shared<FetchZoneChangesOperation>();
  op->zoneID = zone;
  op->fetchAllChanges = true;
  op->recordWasChanged = [=](const RecordID& id, Result<Record> result) {
    if (id.recordName == "first") {
      // A promise can be set only once, so this relies on first being delivered exactly once.
      reached->set_value();
      goSignal.wait();
    }
    // An error result, a missing field or a value of another type ends up as nullopt in the map,
    // so a bad delivery fails the comparisons at the end and does not throw on the service's
    // thread.
    auto* record = std::get_if<Record>(&result);
    const FieldValue* value = record ? record->get("contentAsset") : nullptr;
    const Asset* asset = value ? std::get_if<Asset>(value) : nullptr;
    (*readInCallback)[id.recordName] =
        asset && asset->fileURL ? readFile(*asset->fileURL) : std::nullopt;
  };
  op->fetchRecordZoneChangesResult = [=](std::optional<Error>) { finished->set_value(); };
  db().add(op);
  // Once this returns, the fetch is inside its first callback, so the write below is certain to
  // happen in the middle of it.
  reached->get_future().wait();

  auto other = openService();
  Database& otherDb = *other->containerWithIdentifier(kContainer)->privateCloudDatabase();
  Record replaced = note("second");
  replaced.set("contentAsset", Asset{fileWith("second-new.txt", "second, new")});
  // modify waits for its own result while the fetch is still held. A writer that waited for the
  // fetch would hang here, since go is set only afterwards.
  EXPECT_FALSE(modify(otherDb, {replaced}, std::vector<RecordID>{id("third")}).finalError)
      << "a writer does not wait for a running fetch";
  go.set_value();
  finished->get_future().wait();

  // The old text, not "second, new": the fetch reports the record as it was when the fetch began.
  EXPECT_EQ((*readInCallback)["second"], "second");
  EXPECT_EQ((*readInCallback)["third"], "third");
  // With no fetch running, the next write removes the copies no record names.
  ASSERT_FALSE(modify(otherDb, {note("later")}).finalError);
  EXPECT_FALSE(std::filesystem::exists(secondCopy));
  EXPECT_FALSE(std::filesystem::exists(thirdCopy));
}

// Covers a path that does not exist, a path that is a directory and an asset with no path at all.
// The codes come in the order of the request, so the three 16s belong to the bad uploads and the 0
// to the good one.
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

// A copy into the store that fails on the way (the disk full, an I/O
// error) fails its record only, and leaves no copy behind.
class FailingStoreCopy : public LocalCloudTest,
                         public ::testing::WithParamInterface<ck::testing::FileFault> {};

TEST_P(FailingStoreCopy, FailsItsRecordOnlyAndLeavesNoCopy) {
  // Declared before the service that gets a pointer to it, so it is destroyed after that service.
  ck::testing::FaultyFileSystem files;
  files.inject(GetParam());
  auto faulty =
      local::makeLocalCloudService({storeDir(), faultsPath(), &systemThreadStarter(), &files});
  Database& faultyDb = *faulty->containerWithIdentifier(kContainer)->privateCloudDatabase();
  // The refused record is first in the request, so its copy is the one that meets the fault and
  // the good record's copy comes after it.
  Record refused = note("refused");
  refused.set("contentAsset", Asset{fileWith("refused.txt", "refused")});
  Record good = note("good");
  good.set("contentAsset", Asset{fileWith("good.txt", "good")});

  ModifyReply reply = modify(faultyDb, {refused, good});
  // Proves that the injected fault was really hit; otherwise a case could pass without any call
  // having failed.
  EXPECT_EQ(files.failed(), 1);
  EXPECT_EQ(reply.itemCodes(), (std::vector<int64_t>{1, 0}));
  // Read through the fixture's own service, which does not use the faulty file system.
  EXPECT_EQ(fetchChanges(db(), zone).changedNames(), std::vector<std::string>{"good"});
  std::string goodCopy = storedPath(fetchRecord("good"));
  EXPECT_EQ(readFile(goodCopy), "good");
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(storeDir() + "/assets"))
    copies.push_back(entry.path().string());
  // The whole directory is compared, so a partial file left by the failed copy would show up as an
  // extra entry.
  EXPECT_EQ(copies, std::vector<std::string>{goodCopy});
}

// One case for each file call a copy depends on. Sync and close are included because a write error
// may be reported only there, after each write has seemed to succeed.
INSTANTIATE_TEST_SUITE_P(Calls, FailingStoreCopy,
                         ::testing::Values(ck::testing::FileFault{FileCall::kCreate, ENOSPC, "", 1},
                                           ck::testing::FileFault{FileCall::kWrite, ENOSPC, "", 1},
                                           ck::testing::FileFault{FileCall::kSync, EIO, "", 1},
                                           ck::testing::FileFault{FileCall::kClose, EIO, "", 1}));

TEST_F(AssetStorage, ADeletedAssetDirectoryIsCreatedAgainByTheNextWrite) {
  Record first = note("first");
  first.set("contentAsset", Asset{fileWith("first.txt", "first")});
  ASSERT_FALSE(modify(db(), {first}).finalError);
  std::filesystem::remove_all(storeDir() + "/assets");

  Record second = note("second");
  second.set("contentAsset", Asset{fileWith("second.txt", "second")});
  ModifyReply reply = modify(db(), {second});
  EXPECT_FALSE(reply.finalError);
  EXPECT_EQ(readFile(storedPath(fetchRecord("second"))), "second");
  struct stat info {};
  ASSERT_EQ(::stat((storeDir() + "/assets").c_str(), &info), 0);
  // The mask keeps the set-id and sticky bits along with the permissions, so the new directory
  // must be open to its owner and nobody else.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Copies left by writers that died, and what a new process on the store
// does with them: those no record refers to go once nothing can be writing.
class LeftoverCopies : public LocalCloudTest {
 protected:
  // Builds a store with three files: a copy a record names, one that no record names and one with
  // a foreign name. The service is closed at the end, so each test opens the store as a new
  // process would. Expectations are used because a fatal assertion cannot return from a
  // constructor.
  LeftoverCopies() {
    Record r = note("kept");
    r.set("contentAsset", Asset{fileWith("kept.txt", "kept")});
    EXPECT_FALSE(modify(db(), {r}).finalError);
    keptCopy = storedPath(fetchRecord("kept"));
    // A copy cut short by a kill before its commit, under the store's own name.
    fileWith("store/assets/0123ABCD-0000-4000-8000-00000000BEEF", "partly wri");
    // Not of the store's making: never the store's to remove.
    fileWith("store/assets/notes.txt", "someone's");
    service.reset();
  }
  std::string orphan() const { return storeDir() + "/assets/0123ABCD-0000-4000-8000-00000000BEEF"; }
  std::string foreign() const { return storeDir() + "/assets/notes.txt"; }
  std::string keptCopy;
};

TEST_F(LeftoverCopies, ANewProcessRemovesThemWithoutAPush) {
  service = openService();
  EXPECT_TRUE(fetchRecord("kept"));
  // Closing the service waits for the sweep, so the checks below cannot run ahead of it.
  service.reset();  // the sweep follows the fetch's last callback
  EXPECT_FALSE(std::filesystem::exists(orphan()));
  EXPECT_EQ(readFile(keptCopy), "kept");
  EXPECT_TRUE(std::filesystem::exists(foreign()));
}

TEST_F(LeftoverCopies, TheyStayWhileAnotherProcessMayBeBetweenCopyAndCommit) {
  // What a writer in another process holds from its first copy to its commit.
  ck::FileDescriptor writing(::open((storeDir() + "/assets.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(writing.get(), 0);
  // A flock lock belongs to the open file, not to the process, so this separate open conflicts
  // with the service's own just as another process would.
  ASSERT_EQ(::flock(writing.get(), LOCK_SH), 0);
  service = openService();
  EXPECT_TRUE(fetchRecord("kept"));
  EXPECT_TRUE(std::filesystem::exists(orphan())) << "may be the other writer's copy";

  // Closing the only descriptor drops the lock. The service is still the same one, so its next
  // fetch has to try the sweep again after having been held off once.
  writing.close();
  EXPECT_TRUE(fetchRecord("kept"));
  service.reset();  // the sweep follows the fetch's last callback
  EXPECT_FALSE(std::filesystem::exists(orphan()));
  EXPECT_EQ(readFile(keptCopy), "kept");
}

}  // namespace
}  // namespace ck::cloud::testing
