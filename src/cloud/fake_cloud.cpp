/*
 * Answers cloud calls from a script and logs what was asked. Containers and databases refer to the
 * one FakeCloud, which must outlive them. Zone, record and account calls log first, copy what they
 * need of the script, then queue a job that calls back on the service thread. Holding stops jobs
 * before they call back, and draining waits for those already queued.
 */
#include "cloud/fake_cloud.h"

#include <future>

namespace ck::cloud {

class FakeCloud::FakeDatabase final : public Database {
 public:
  explicit FakeDatabase(FakeCloud& cloud) : cloud_(cloud) {}

  void saveZone(const ZoneID& zone, ZoneCompletion done) override {
    // Logged before the job is queued, so a held call already shows in the log.
    cloud_.record([&](FakeLog& log) { log.zonesSaved.push_back(zone); });
    answerZone(zone, cloud_.script_.saveZoneError, std::move(done));
  }

  void deleteZone(const ZoneID& zone, ZoneCompletion done) override {
    cloud_.record([&](FakeLog& log) { log.zonesDeleted.push_back(zone); });
    answerZone(zone, cloud_.script_.deleteZoneError, std::move(done));
  }

  void add(std::shared_ptr<FetchZoneChangesOperation> op) override {
    cloud_.record([&](FakeLog& log) {
      log.fetches.push_back({op->zoneID, op->previousServerChangeToken, op->fetchAllChanges});
    });
    // A copy, so that later script changes leave this operation's answers alone.
    FakeScript s = cloud_.script_;
    cloud_.runOnService([op, s] {
      // Events go out in script order, then the zone result, then the final result; a callback
      // that is not set is skipped.
      for (const auto& event : s.fetchEvents) {
        if (auto* changed = std::get_if<FakeChanged>(&event)) {
          if (op->recordWasChanged) op->recordWasChanged(changed->id, changed->result);
        } else if (auto* deleted = std::get_if<FakeDeleted>(&event)) {
          if (op->recordWithIDWasDeleted)
            op->recordWithIDWasDeleted(deleted->id, deleted->recordType);
        }
      }
      if (op->recordZoneFetchResult) {
        // The final result has its own script field and is sent even after a zone error.
        if (s.zoneError) {
          op->recordZoneFetchResult(op->zoneID, *s.zoneError);
        } else {
          op->recordZoneFetchResult(op->zoneID,
                                    ZoneFetchSuccess{s.zoneToken, std::nullopt, s.zoneMoreComing});
        }
      }
      if (op->fetchRecordZoneChangesResult) op->fetchRecordZoneChangesResult(s.fetchFinalError);
    });
  }

  void add(std::shared_ptr<ModifyRecordsOperation> op) override {
    cloud_.record([&](FakeLog& log) {
      log.modifies.push_back(
          {op->recordsToSave, op->recordIDsToDelete, op->savePolicy, op->isAtomic});
    });
    FakeScript s = cloud_.script_;
    cloud_.runOnService([op, s] {
      // Runs before the first answer, so a test can act between the request and its results.
      if (s.onModify) s.onModify(*op);
      for (const auto& record : op->recordsToSave) {
        // Errors are looked up by record name alone. With an error scripted for "a", saving "a"
        // and "b" reports that error for "a" and hands "b" back as it was sent.
        auto error = s.saveErrors.find(record.recordID().recordName);
        if (!op->perRecordSave) continue;
        if (error != s.saveErrors.end()) {
          op->perRecordSave(record.recordID(), error->second);
        } else {
          op->perRecordSave(record.recordID(), record);
        }
      }
      // No list counts as an empty one.
      for (const auto& id : op->recordIDsToDelete.value_or(std::vector<RecordID>{})) {
        auto error = s.deleteErrors.find(id.recordName);
        if (!op->perRecordDelete) continue;
        op->perRecordDelete(
            id, error != s.deleteErrors.end() ? std::optional(error->second) : std::nullopt);
      }
      if (op->modifyRecordsResult) op->modifyRecordsResult(s.modifyFinalError);
    });
  }

 private:
  // The empty answer wins over a scripted error. It leads awaitZone to its internal error, since
  // neither a zone nor an error arrives.
  void answerZone(const ZoneID& zone, std::optional<Error> error, ZoneCompletion done) {
    bool nothing = cloud_.script_.zoneCallsReturnNothing;
    cloud_.runOnService([zone, error, nothing, done = std::move(done)] {
      if (nothing) {
        done(std::nullopt, std::nullopt);
      } else if (error) {
        done(std::nullopt, error);
      } else {
        done(zone, std::nullopt);
      }
    });
  }

  FakeCloud& cloud_;
};

class FakeCloud::FakeContainer final : public Container {
 public:
  FakeContainer(FakeCloud& cloud, std::string identifier)
      : cloud_(cloud), identifier_(std::move(identifier)) {}

  const std::string& identifier() const override { return identifier_; }

  void accountStatus(std::function<void(int64_t, std::optional<Error>)> done) override {
    cloud_.record([](FakeLog& log) { ++log.accountStatusCalls; });
    // Status and error are passed on together, so a script can pair them freely.
    int64_t status = cloud_.script_.accountStatus;
    std::optional<Error> error = cloud_.script_.accountError;
    cloud_.runOnService([status, error, done = std::move(done)] { done(status, error); });
  }

  std::optional<std::string> signInURL() const override { return cloud_.script_.signInURL; }

  std::shared_ptr<Database> privateCloudDatabase() override {
    // Each call makes a new object, but they share one log and one script.
    return std::make_shared<FakeDatabase>(cloud_);
  }

 private:
  FakeCloud& cloud_;
  std::string identifier_;
};

FakeCloud::FakeCloud() = default;
// Without the release, a held job would keep the service thread waiting and its queue could not
// finish.
FakeCloud::~FakeCloud() { releaseOperations(); }

// Returns a copy made under the lock, so the caller can read it while other calls go on logging.
FakeLog FakeCloud::log() const {
  MutexLock lock(logMutex_);
  return log_;
}

void FakeCloud::holdOperations() {
  MutexLock lock(holdMutex_);
  held_ = true;
}

void FakeCloud::releaseOperations() {
  {
    MutexLock lock(holdMutex_);
    held_ = false;
  }
  // The flag is already cleared under the lock, so a job about to wait sees the change and misses
  // no wake-up.
  holdChanged_.notifyAll();
}

// Queues a marker behind the earlier jobs and waits for it, which works because one thread serves
// them in order. With held jobs ahead it returns only after a release, and called from a job it
// would wait for itself.
void FakeCloud::drain() {
  std::promise<void> done;
  // A refusal fulfils the promise too, or the wait would never end.
  service_.submit([&done](const std::exception&) { done.set_value(); },
                  [&done] { done.set_value(); });
  done.get_future().wait();
}

void FakeCloud::waitWhileHeld() {
  // The flag is tested again after each wake-up, since a condition variable can wake without a
  // notice.
  MutexLock lock(holdMutex_);
  while (held_) holdChanged_.wait(holdMutex_);
}

void FakeCloud::runOnService(std::function<void()> job) {
  // The double starts its one thread with the system's starter; should that
  // fail, the job runs on the caller's thread rather than never.
  service_.submit([job](const std::exception&) { job(); },
                  [this, job] {
                    // Checked when the job starts, so a hold set after queuing still stops it. A
                    // refused job skips this wait, as it runs on the caller's thread, which may be
                    // the one due to release it.
                    waitWhileHeld();
                    job();
                  });
}

std::shared_ptr<Container> FakeCloud::containerWithIdentifier(const std::string& identifier) {
  record([&](FakeLog& log) { log.containersCreated.push_back(identifier); });
  return std::make_shared<FakeContainer>(*this, identifier);
}

}  // namespace ck::cloud
