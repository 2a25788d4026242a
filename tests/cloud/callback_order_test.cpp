// The callback promise: on a service thread, never on the caller's, one at a
// time, per-record callbacks first, the final one exactly once and last.
#include <future>
#include <set>

#include "local_cloud_client.h"

namespace ck::cloud::testing {
namespace {

using CallbackOrder = LocalCloudTest;

// Holds for every trace: one thread that is not the caller's, no overlap.
void expectOnOneServiceThread(const Trace& trace) {
  // An empty trace has no overlap either, so it is ruled out first. The helper must run on the
  // thread that made the calls, because it compares the recorded thread with its own.
  ASSERT_FALSE(trace.entries.empty());
  EXPECT_FALSE(trace.overlapped);
  std::set<std::thread::id> threads;
  for (const auto& e : trace.entries) threads.insert(e.thread);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(CallbackOrder, ModifyDeliversSavesThenDeletionsThenOneFinal) {
  // x and y are saved beforehand so that their deletions concern real records, unlike the one of
  // absent.
  ASSERT_FALSE(modify(db(), {note("x"), note("y")}).finalError);
  auto op = std::make_shared<ModifyRecordsOperation>();
  // c lies in a zone this test does not create, and absent was never saved. Both must still get
  // their callback at their own place in the list.
  op->recordsToSave = {note("a"), note("b"), Record("Note", RecordID{"c", ZoneID{"Gone"}})};
  op->recordIDsToDelete = std::vector<RecordID>{id("x"), id("absent"), id("y")};
  // Without atomicity a record that cannot be saved does not take the others of its zone down with
  // it.
  op->isAtomic = false;
  auto recorder = std::make_shared<Recorder>();
  op->perRecordSave = [=](const RecordID& r, Result<Record>) {
    recorder->enter("saved:" + r.recordName);
  };
  op->perRecordDelete = [=](const RecordID& r, std::optional<Error>) {
    recorder->enter("removed:" + r.recordName);
  };
  op->modifyRecordsResult = [=](std::optional<Error>) { recorder->enter("final"); };
  db().add(op);
  service.reset();  // waits for the operation: nothing can arrive later

  Trace trace = recorder->take();
  EXPECT_EQ(trace.order(), (std::vector<std::string>{"saved:a", "saved:b", "saved:c", "removed:x",
                                                     "removed:absent", "removed:y", "final"}));
  expectOnOneServiceThread(trace);
}

TEST_F(CallbackOrder, FetchDeliversRecordsThenZoneResultThenOneFinal) {
  ASSERT_FALSE(modify(db(), {note("a"), note("b"), note("c")}).finalError);
  // The token is taken after a, b and c, so the fetch below brings only what follows: d changed
  // and a deleted. b and c must not appear.
  ServerChangeToken token = fetchChanges(db(), zone).token();
  ASSERT_FALSE(modify(db(), {note("d")}, std::vector<RecordID>{id("a")}).finalError);

  auto op = std::make_shared<FetchZoneChangesOperation>();
  op->zoneID = zone;
  op->previousServerChangeToken = token;
  op->fetchAllChanges = true;
  auto recorder = std::make_shared<Recorder>();
  op->recordWasChanged = [=](const RecordID& r, Result<Record>) {
    recorder->enter("changed:" + r.recordName);
  };
  op->recordWithIDWasDeleted = [=](const RecordID& r, const std::string&) {
    recorder->enter("deleted:" + r.recordName);
  };
  op->recordZoneFetchResult = [=](const ZoneID&, Result<ZoneFetchSuccess>) {
    recorder->enter("zone");
  };
  op->fetchRecordZoneChangesResult = [=](std::optional<Error>) { recorder->enter("final"); };
  db().add(op);
  service.reset();

  Trace trace = recorder->take();
  EXPECT_EQ(trace.order(), (std::vector<std::string>{"changed:d", "deleted:a", "zone", "final"}));
  expectOnOneServiceThread(trace);
}

TEST_F(CallbackOrder, ZoneAndAccountCompletionsComeOnceOnAServiceThread) {
  auto recorder = std::make_shared<Recorder>();
  auto container = service->containerWithIdentifier(kContainer);
  container->accountStatus([=](int64_t, std::optional<Error>) { recorder->enter("status"); });
  db().saveZone(ZoneID{"Z"},
                [=](std::optional<ZoneID>, std::optional<Error>) { recorder->enter("saveZone"); });
  db().deleteZone(ZoneID{"Never"}, [=](std::optional<ZoneID>, std::optional<Error>) {
    recorder->enter("deleteZone");
  });
  service.reset();

  Trace trace = recorder->take();
  // The three calls are independent and no order among them is checked. A multiset still counts
  // repeats, so a completion delivered twice fails, which a plain set would hide.
  std::multiset<std::string> seen;
  for (const auto& e : trace.entries) {
    seen.insert(e.what);
    EXPECT_NE(e.thread, std::this_thread::get_id()) << e.what;
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"status", "saveZone", "deleteZone"}));
}

TEST_F(CallbackOrder, DestroyingTheServiceWaitsForOperationsInFlight) {
  // The delay keeps the modify running when the service is destroyed. If the destructor did not
  // wait, the flag would still be false at the check.
  writeFaults(R"({"rules": [{"op": "modify", "delayMs": 300}]})");
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto op = std::make_shared<ModifyRecordsOperation>();
  op->recordsToSave = {note("late")};
  op->modifyRecordsResult = [=](std::optional<Error>) { *finished = true; };
  db().add(op);
  service.reset();
  EXPECT_TRUE(*finished);
}

// Destroying the service's objects normally waits for running operations. When the last reference
// goes inside a callback, that wait would be for the very operation that is running, so this must
// end without a deadlock.
TEST_F(CallbackOrder, ADatabaseReleasedFromItsOwnCallbackIsSafe) {
  // The last reference to the service's objects may go on a service thread.
  auto database = service->containerWithIdentifier(kContainer)->privateCloudDatabase();
  service.reset();
  auto done = std::make_shared<std::promise<void>>();
  auto op = std::make_shared<ModifyRecordsOperation>();
  op->recordsToSave = {note("self")};
  // The callback owns a copy of the database pointer, and mutable lets it drop that copy. The
  // promise is set only after the drop, so a destructor that hangs is seen by the test.
  op->modifyRecordsResult = [database, done](std::optional<Error>) mutable {
    database.reset();
    done->set_value();
  };
  database->add(op);
  // The test lets go of its own reference, so the callback's copy can be the last one outside the
  // service.
  database.reset();
  auto future = done->get_future();
  // The limit turns a deadlock into a failed expectation; a plain wait would hang the whole run.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace ck::cloud::testing
