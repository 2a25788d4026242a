// The scriptable in-memory test double of the cloud service. Tests set the
// script before they start requests; every operation then answers from it on
// the double's own service thread, in the promised callback order, and leaves
// a note of what it was asked.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/mutex.h"
#include "base/task_pool.h"
#include "cloud/cloud_service.h"

namespace ck::cloud {

struct FakeChanged {
  RecordID id;
  Result<Record> result;
};
struct FakeDeleted {
  RecordID id;
  std::string recordType;
};
using FakeFetchEvent = std::variant<FakeChanged, FakeDeleted>;

struct FakeScript {
  int64_t accountStatus = kAvailable;
  std::optional<Error> accountError;
  // What the container's signInURL() gives.
  std::optional<std::string> signInURL;

  std::optional<Error> saveZoneError;
  std::optional<Error> deleteZoneError;
  // A completion with neither a zone nor an error.
  bool zoneCallsReturnNothing = false;

  std::vector<FakeFetchEvent> fetchEvents;
  // Success with this token unless zoneError is set.
  ServerChangeToken zoneToken{"token-1"};
  bool zoneMoreComing = false;
  std::optional<Error> zoneError;
  std::optional<Error> fetchFinalError;

  // Per-record errors by record name.
  std::map<std::string, Error> saveErrors;
  std::map<std::string, Error> deleteErrors;
  std::optional<Error> modifyFinalError;
  // Runs on the service thread before a modify's callbacks (to look at spill files).
  std::function<void(const ModifyRecordsOperation&)> onModify;
};

// What the double was asked.
struct FakeLog {
  std::vector<std::string> containersCreated;
  int accountStatusCalls = 0;
  std::vector<ZoneID> zonesSaved;
  std::vector<ZoneID> zonesDeleted;
  struct Fetch {
    ZoneID zoneID;
    std::optional<ServerChangeToken> previousToken;
    bool fetchAllChanges;
  };
  std::vector<Fetch> fetches;
  struct Modify {
    std::vector<Record> recordsToSave;
    std::optional<std::vector<RecordID>> recordIDsToDelete;
    SavePolicy savePolicy;
    bool isAtomic;
  };
  std::vector<Modify> modifies;
};

class FakeCloud final : public CloudService {
 public:
  FakeCloud();
  ~FakeCloud() override;

  // Change only while no request is in flight.
  FakeScript& script() { return script_; }
  FakeLog log() const EXCLUDES(logMutex_);

  // While held, operations wait before their first callback; release lets them go.
  void holdOperations() EXCLUDES(holdMutex_);
  void releaseOperations() EXCLUDES(holdMutex_);
  // Returns once every callback started so far has run.
  void drain();

  std::shared_ptr<Container> containerWithIdentifier(const std::string& identifier) override;

 private:
  class FakeContainer;
  class FakeDatabase;
  void runOnService(std::function<void()> job);
  void waitWhileHeld() EXCLUDES(holdMutex_);
  template <class F>
  void record(F change) EXCLUDES(logMutex_) {
    MutexLock lock(logMutex_);
    change(log_);
  }

  FakeScript script_;
  mutable Mutex logMutex_;
  FakeLog log_ GUARDED_BY(logMutex_);
  Mutex holdMutex_;
  CondVar holdChanged_;
  bool held_ GUARDED_BY(holdMutex_) = false;
  TaskPool service_{1};
};

}  // namespace ck::cloud
