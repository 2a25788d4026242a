// When the system refuses to start a service thread, an operation ends with
// an error through its usual callbacks instead of ending the process; with
// some threads already running, operations queue for them instead.

#include "local_cloud_client.h"
#include "support/gate.h"
#include "support/refusing_thread_starter.h"

namespace ck::cloud::testing {
namespace {

using ck::testing::Gate;
using ck::testing::RefusingThreadStarter;

// The checks look for an error code, a piece of the text and the presence of a retry hint. The
// hint's value is left open.
void expectThreadFailure(const std::optional<Error>& error) {
  // A failed ASSERT returns from this helper alone, so the lines below may dereference the error,
  // but the calling test goes on.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kServiceUnavailable) << error->localizedDescription;
  EXPECT_NE(error->localizedDescription.find("thread limit reached"), std::string::npos);
  EXPECT_TRUE(error->userInfo.find(kRetryAfterKey));
}

class ThreadRefusal : public LocalCloudTest {
 protected:
  // The service receives a pointer to the starter, so the starter has to outlive it. The tests
  // declare the starter first, which destroys it last.
  std::unique_ptr<CloudService> serviceStarting(RefusingThreadStarter& starter) {
    return local::makeLocalCloudService({storeDir(), faultsPath(), &starter});
  }
};

TEST_F(ThreadRefusal, EveryOperationEndsWithAnErrorThroughItsCallbacks) {
  RefusingThreadStarter none(0);
  auto refusing = serviceStarting(none);
  auto container = refusing->containerWithIdentifier(kContainer);
  Database& db = *container->privateCloudDatabase();

  ModifyReply modified = modify(db, {note("a")}, std::vector<RecordID>{id("b")});
  // Neither the save of "a" nor the deletion of "b" gets a callback of its own; the final one
  // carries the failure alone.
  EXPECT_EQ(modified.trace.order(), std::vector<std::string>{"final"});
  expectThreadFailure(modified.finalError);

  FetchReply fetched = fetchChanges(db, zone);
  // A fetch reports the failure at two levels: the zone's result holds the thread error itself,
  // and the final error is a partial failure whose map has an entry under the zone name.
  EXPECT_EQ(fetched.trace.order(), (std::vector<std::string>{"zone", "final"}));
  expectThreadFailure(fetched.zoneError());
  ASSERT_TRUE(fetched.finalError);
  EXPECT_EQ(fetched.finalError->code, kPartialFailure);
  const Value* partial = fetched.finalError->userInfo.find(kPartialErrorsKey);
  ASSERT_TRUE(partial && partial->isMap());
  EXPECT_TRUE(partial->asMap().find(zone.zoneName));

  ZoneReply saved = saveZone(db, ZoneID{"Other"});
  EXPECT_FALSE(saved.zone);
  expectThreadFailure(saved.error);
  ZoneReply deleted = deleteZone(db, zone);
  EXPECT_FALSE(deleted.zone);
  expectThreadFailure(deleted.error);
  StatusReply status = accountStatus(*container);
  EXPECT_EQ(status.status, kCouldNotDetermine);
  expectThreadFailure(status.error);

  // Nothing reached the store.
  EXPECT_FALSE(fetchRecord("a"));
  // The local db hides the fixture's method, hence this->db(). Its service can start threads, so
  // it shows that "Other" was not created and that the zone survived the refused deletion.
  EXPECT_EQ(fetchChanges(this->db(), ZoneID{"Other"}).zoneError()->code, kZoneNotFound);
  EXPECT_FALSE(fetchChanges(this->db(), zone).zoneError());
}

// Fetches started without waiting, each held at its first record until the gate opens.
class HeldFetches {
 public:
  // The callbacks keep references to the gate and to this object, so both must live until every
  // started fetch has ended. A test therefore calls waitFor before it leaves the scope.
  void start(Database& db, const ZoneID& zone, Gate& gate) {
    auto op = std::make_shared<FetchZoneChangesOperation>();
    op->zoneID = zone;
    op->fetchAllChanges = true;
    // The wait happens inside a record callback, so a fetch is held only if the zone has a record
    // to report. That is why the tests save "first" before they start any fetch.
    op->recordWasChanged = [&gate](const RecordID&, Result<Record>) { gate.pass(); };
    op->fetchRecordZoneChangesResult = [this](std::optional<Error> error) {
      MutexLock lock(mutex_);
      finals_.push_back(std::move(error));
      ended_.notifyAll();
    };
    db.add(op);
  }
  // Returns a copy taken under the lock. If time runs out, the test is marked as failed and the
  // caller gets the results that did arrive.
  std::vector<std::optional<Error>> waitFor(size_t count) EXCLUDES(mutex_) {
    // One deadline covers the whole wait, so late completions do not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MutexLock lock(mutex_);
    // Each completion wakes the waiter, so the count is checked again after every wake-up.
    while (finals_.size() < count && ended_.waitUntil(mutex_, deadline)) {
    }
    EXPECT_GE(finals_.size(), count);
    return finals_;
  }

 private:
  Mutex mutex_;
  CondVar ended_;
  std::vector<std::optional<Error>> finals_ GUARDED_BY(mutex_);
};

TEST_F(ThreadRefusal, OperationsQueueForTheThreadsAlreadyRunning) {
  // Two threads are enough for one writer and one reader, and the count of started threads at the
  // end confirms that split.
  RefusingThreadStarter two(2);
  auto service2 = serviceStarting(two);
  Database& db = *service2->containerWithIdentifier(kContainer)->privateCloudDatabase();
  ASSERT_FALSE(modify(db, {note("first")}).finalError);  // starts the writer

  Gate gate;
  HeldFetches fetches;
  constexpr size_t kFetches = 8;
  for (size_t i = 0; i < kFetches; ++i) fetches.start(db, zone, gate);  // the first starts a reader
  // Writes go on while every read waits.
  EXPECT_FALSE(modify(db, {note("second")}).finalError);
  // The gate opens after the second write has returned; opened earlier, the reads might be over
  // before the write and the test would show nothing.
  gate.open();
  for (const auto& error : fetches.waitFor(kFetches)) EXPECT_FALSE(error);
  EXPECT_EQ(two.started(), 2);
  // Without a refusal the limit would not have been reached, and the queueing would be untested.
  EXPECT_GT(two.refused(), 0);
}

TEST_F(ThreadRefusal, WritesAreNotHeldBehindReadsWaitingOnTheirCallbacks) {
  ASSERT_FALSE(modify(db(), {note("first")}).finalError);
  Gate gate;
  HeldFetches fetches;
  constexpr size_t kFetches = 12;  // more than there are threads for reads
  for (size_t i = 0; i < kFetches; ++i) fetches.start(db(), zone, gate);
  // The gate is still shut here, so a write queued behind the held reads could not finish. Both
  // the record save and the zone save have to return first.
  EXPECT_FALSE(modify(db(), {note("second")}).finalError);
  EXPECT_FALSE(saveZone(db(), ZoneID{"Other"}).error);
  gate.open();
  for (const auto& error : fetches.waitFor(kFetches)) EXPECT_FALSE(error);
}

}  // namespace
}  // namespace ck::cloud::testing
