/*
 * Turns the cloud's asynchronous operations into blocking calls. Each wrapper starts its
 * operation, lets the callbacks fill a reply held by shared pointer, and waits on a promise that
 * the last callback fulfils. Fetches and modifies also pass each callback through a Recorder,
 * whose trace is copied into the reply once the wait is over. The reply's lists have no lock of
 * their own, so they rely on callbacks arriving one at a time; the Recorder notes when that does
 * not hold.
 */
#include "local_cloud_client.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <utility>

#include "cloud/local/sqlite_connection.h"

namespace ck::cloud::testing {
namespace {

// Bounds each wait separately, so a lost callback ends the run instead of hanging it.
constexpr auto kTimeout = std::chrono::seconds(30);

// On timeout there is no T to return, so the failure is recorded and the whole test binary is
// aborted.
template <class T>
T waitFor(std::future<T>& future) {
  if (future.wait_for(kTimeout) != std::future_status::ready) {
    ADD_FAILURE() << "no final callback within the timeout";
    std::abort();
  }
  return future.get();
}

// Runs `start` on the calling thread before waiting, so the callers' lambdas may capture their
// arguments by reference. The promise is shared because a promise cannot be copied, while a
// completion that holds a shared pointer can.
ZoneReply awaitZone(const std::function<void(ZoneCompletion)>& start) {
  auto promise = std::make_shared<std::promise<ZoneReply>>();
  auto future = promise->get_future();
  start([promise](std::optional<ZoneID> zone, std::optional<Error> error) {
    promise->set_value({std::move(zone), std::move(error)});
  });
  return waitFor(future);
}

}  // namespace

void Recorder::enter(std::string what) {
  // fetch_add gives the count before this call: 0 when alone, 1 or more when another callback is
  // still inside. Counting happens before the mutex is taken, so overlapping calls are noticed
  // rather than merely queued.
  if (inside_.fetch_add(1) != 0) overlapped_ = true;
  {
    MutexLock lock(mutex_);
    trace_.entries.push_back({std::move(what), std::this_thread::get_id()});
  }
  // Stays inside without the mutex for 200 microseconds, which gives a second callback time to be
  // caught overlapping.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  inside_.fetch_sub(1);
}

// Copies what has been recorded so far; the overlap flag, once set, is never cleared.
Trace Recorder::take() {
  MutexLock lock(mutex_);
  trace_.overlapped = overlapped_;
  return trace_;
}

std::vector<std::string> Trace::order() const {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.what);
  return out;
}

ServerChangeToken FetchReply::token() const {
  if (!zoneResult || !std::holds_alternative<ZoneFetchSuccess>(*zoneResult)) {
    ADD_FAILURE() << "the zone result is not a success";
    // The failure is already recorded, so the test goes on with an empty token.
    return {};
  }
  return std::get<ZoneFetchSuccess>(*zoneResult).serverChangeToken;
}

// Also gives nothing when no zone result arrived at all; zoneResult itself tells the two apart.
std::optional<Error> FetchReply::zoneError() const {
  if (zoneResult && std::holds_alternative<Error>(*zoneResult)) return std::get<Error>(*zoneResult);
  return std::nullopt;
}

std::vector<std::string> FetchReply::changedNames() const {
  std::vector<std::string> names;
  for (const auto& [name, result] : changed) names.push_back(name);
  return names;
}

// The pointer refers into `changed`, so it is valid only while this reply lives and the list is
// not altered. An entry that holds an error is skipped.
const Record* FetchReply::record(const std::string& name) const {
  for (const auto& [n, result] : changed)
    if (n == name && std::holds_alternative<Record>(result)) return &std::get<Record>(result);
  return nullptr;
}

std::vector<int64_t> ModifyReply::itemCodes() const {
  std::vector<int64_t> codes;
  for (const auto& [name, result] : saved)
    codes.push_back(std::holds_alternative<Error>(result) ? std::get<Error>(result).code : 0);
  for (const auto& [name, error] : deleted) codes.push_back(error ? error->code : 0);
  return codes;
}

ZoneReply saveZone(Database& db, const ZoneID& zone) {
  return awaitZone([&](ZoneCompletion done) { db.saveZone(zone, std::move(done)); });
}

ZoneReply deleteZone(Database& db, const ZoneID& zone) {
  return awaitZone([&](ZoneCompletion done) { db.deleteZone(zone, std::move(done)); });
}

StatusReply accountStatus(Container& container) {
  auto promise = std::make_shared<std::promise<StatusReply>>();
  auto future = promise->get_future();
  container.accountStatus([promise](int64_t status, std::optional<Error> error) {
    promise->set_value({status, std::move(error)});
  });
  return waitFor(future);
}

FetchReply fetchChanges(Database& db, const ZoneID& zone, std::optional<ServerChangeToken> token) {
  auto op = std::make_shared<FetchZoneChangesOperation>();
  op->zoneID = zone;
  op->previousServerChangeToken = std::move(token);
  op->fetchAllChanges = true;
  auto reply = std::make_shared<FetchReply>();
  auto recorder = std::make_shared<Recorder>();
  auto done = std::make_shared<std::promise<void>>();
  // The callbacks copy the shared pointers but not `op`, so the operation doesn't end up owning
  // itself.
  op->recordWasChanged = [=](const RecordID& id, Result<Record> result) {
    recorder->enter("changed:" + id.recordName);
    reply->changed.emplace_back(id.recordName, std::move(result));
  };
  op->recordWithIDWasDeleted = [=](const RecordID& id, const std::string& type) {
    recorder->enter("deleted:" + id.recordName);
    reply->deleted.emplace_back(id.recordName, type);
  };
  op->recordZoneFetchResult = [=](const ZoneID&, Result<ZoneFetchSuccess> result) {
    recorder->enter("zone");
    reply->zoneResult = std::move(result);
  };
  op->fetchRecordZoneChangesResult = [=](std::optional<Error> error) {
    recorder->enter("final");
    // A second final call shows in the trace; it must not end the test binary.
    if (std::exchange(reply->finished, true)) return;
    // The error must be stored before set_value(), which releases the waiting thread to read the
    // reply.
    reply->finalError = std::move(error);
    done->set_value();
  };
  auto future = done->get_future();
  db.add(op);
  waitFor(future);
  reply->trace = recorder->take();
  // Returns a copy, because a late callback may still hold the shared reply.
  return *reply;
}

ModifyReply modify(Database& db, std::vector<Record> saves,
                   std::optional<std::vector<RecordID>> deletes, Atomicity atomicity) {
  auto op = std::make_shared<ModifyRecordsOperation>();
  op->recordsToSave = std::move(saves);
  op->recordIDsToDelete = std::move(deletes);
  // Saves overwrite the stored record whatever version it has, so tests can save the same name
  // repeatedly without conflicts.
  op->savePolicy = SavePolicy::kAllKeys;
  op->isAtomic = atomicity == Atomicity::kAllOrNothing;
  auto reply = std::make_shared<ModifyReply>();
  auto recorder = std::make_shared<Recorder>();
  auto done = std::make_shared<std::promise<void>>();
  op->perRecordSave = [=](const RecordID& id, Result<Record> result) {
    recorder->enter("saved:" + id.recordName);
    reply->saved.emplace_back(id.recordName, std::move(result));
  };
  op->perRecordDelete = [=](const RecordID& id, std::optional<Error> error) {
    recorder->enter("removed:" + id.recordName);
    reply->deleted.emplace_back(id.recordName, std::move(error));
  };
  // Fulfils the promise just as the final callback of fetchChanges() does, and a repeated call
  // returns before it could set the promise twice.
  op->modifyRecordsResult = [=](std::optional<Error> error) {
    recorder->enter("final");
    // A second final call shows in the trace; it must not end the test binary.
    if (std::exchange(reply->finished, true)) return;
    reply->finalError = std::move(error);
    done->set_value();
  };
  auto future = done->get_future();
  db.add(op);
  waitFor(future);
  reply->trace = recorder->take();
  return *reply;
}

// The stream is closed before the path is returned, so an operation can upload the complete file
// at once.
std::string LocalCloudTest::fileWith(const std::string& name, const std::string& bytes) const {
  std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Opens its own connection to the database file, bypassing the service. Rows are matched by name
// alone, in whatever zone they are.
void overwriteStoredFields(const std::string& storeDir, const std::string& record,
                           const std::string& blob) {
  local::Connection db(storeDir + "/cloud.sqlite3");
  local::Statement stmt = db.prepare("UPDATE records SET fields = ?1 WHERE name = ?2");
  stmt.bindBlob(1, blob).bindBlob(2, record);
  stmt.run();
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // For an empty file this inserts nothing and marks `out` as failed, but str() still gives an
  // empty string, so an empty file stays distinct from one that cannot be opened.
  out << in.rdbuf();
  return out.str();
}

}  // namespace ck::cloud::testing
