// Blocking calls into a local cloud for tests, each with a trace of the
// callbacks its operation delivered: which, in what order, on what thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "cloud/cloud_service.h"
#include "cloud/local/local_cloud.h"
#include "support/temp_dir.h"

namespace ck::cloud::testing {

struct ZoneReply {
  std::optional<ZoneID> zone;
  std::optional<Error> error;
};

struct StatusReply {
  int64_t status = -1;
  std::optional<Error> error;
};

// One callback as it arrived.
struct TraceEntry {
  std::string
      what;  // "changed:NAME", "deleted:NAME", "saved:NAME", "removed:NAME", "zone", "final"
  std::thread::id thread;
};

struct Trace {
  std::vector<TraceEntry> entries;
  bool overlapped = false;
  std::vector<std::string> order() const;
};

// Records callbacks as they arrive; notices two running at once by holding
// each one open for a moment.
class Recorder {
 public:
  void enter(std::string what) EXCLUDES(mutex_);
  Trace take() EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  Trace trace_ GUARDED_BY(mutex_);
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

struct FetchReply {
  std::vector<std::pair<std::string, Result<Record>>> changed;
  std::vector<std::pair<std::string, std::string>> deleted;  // name, record type
  std::optional<Result<ZoneFetchSuccess>> zoneResult;
  std::optional<Error> finalError;
  bool finished = false;
  Trace trace;

  // The new token; fails the test when the zone result is an error.
  ServerChangeToken token() const;
  // The zone result's error, or nothing on success.
  std::optional<Error> zoneError() const;
  // Names of the changed records, in delivery order.
  std::vector<std::string> changedNames() const;
  // The successfully delivered record named `name`, or nullptr.
  const Record* record(const std::string& name) const;
};

struct ModifyReply {
  std::vector<std::pair<std::string, Result<Record>>> saved;
  std::vector<std::pair<std::string, std::optional<Error>>> deleted;
  std::optional<Error> finalError;
  bool finished = false;
  Trace trace;

  // Error code of each item, 0 for success: saves first, then deletions.
  std::vector<int64_t> itemCodes() const;
};

ZoneReply saveZone(Database& db, const ZoneID& zone);
ZoneReply deleteZone(Database& db, const ZoneID& zone);
StatusReply accountStatus(Container& container);
FetchReply fetchChanges(Database& db, const ZoneID& zone,
                        std::optional<ServerChangeToken> token = std::nullopt);
// Whether one failed item fails the whole modify.
enum class Atomicity { kPerItem, kAllOrNothing };
ModifyReply modify(Database& db, std::vector<Record> saves,
                   std::optional<std::vector<RecordID>> deletes = std::nullopt,
                   Atomicity atomicity = Atomicity::kPerItem);

// A local cloud on a fresh directory, with one zone ready.
class LocalCloudTest : public ::testing::Test {
 protected:
  LocalCloudTest() { EXPECT_TRUE(saveZone(db(), zone).zone); }

  // `mappedStoreBytes` as the server sets it, 0 as the helper does.
  std::unique_ptr<CloudService> openService(int64_t mappedStoreBytes = 0) {
    local::LocalCloudOptions options{storeDir(), faultsPath()};
    options.mappedStoreBytes = mappedStoreBytes;
    return local::makeLocalCloudService(std::move(options));
  }
  std::string storeDir() const { return dir.file("store"); }
  std::string faultsPath() const { return dir.file("faults.json"); }
  void writeFaults(const std::string& json) const { std::ofstream(faultsPath()) << json; }
  Database& db() { return *service->containerWithIdentifier(kContainer)->privateCloudDatabase(); }

  RecordID id(const std::string& name) const { return RecordID{name, zone}; }
  Record note(const std::string& name) const { return Record("Note", id(name)); }
  // The zone's live record named `name`, fetched without token.
  std::optional<Record> fetchRecord(const std::string& name) {
    FetchReply reply = fetchChanges(db(), zone);
    const Record* record = reply.record(name);
    return record ? std::optional<Record>(*record) : std::nullopt;
  }
  // A file of the test directory holding `bytes`.
  std::string fileWith(const std::string& name, const std::string& bytes) const;

  static constexpr const char* kContainer = "iCloud.test.local";
  ZoneID zone{"Notes"};
  ck::testing::TempDir dir;
  std::unique_ptr<CloudService> service = openService();
};

// Overwrites the stored fields of every record named `record` in the store
// with `blob`, as damage or tampering would.
void overwriteStoredFields(const std::string& storeDir, const std::string& record,
                           const std::string& blob);

// The whole contents of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

}  // namespace ck::cloud::testing
