/*
 * Runs fetch and modify operations to their end on the calling thread and returns what their
 * callbacks reported. The callbacks of one operation share an event record and an overlap check by
 * shared_ptr; the operation is added to the database, and the helper blocks on a promise that the
 * final callback fulfils. What it returns is a copy made after that wake-up, so a callback that
 * came after the final one would not be in it. The service behind the database is built on first
 * use and then held by the fixture.
 */
#include "web_cloud_fixture.h"

#include <filesystem>

namespace ck::cloud::web::testing {
namespace {

// The final callback of an operation: the last event, and the end of the wait.
template <class Events>
std::function<void(std::optional<Error>)> finalCallback(std::shared_ptr<Events> events,
                                                        std::shared_ptr<OverlapCheck> overlap,
                                                        std::promise<void>& done) {
  // The promise is captured by reference because std::promise cannot be copied, which
  // std::function requires. It lives on the stack of the helper that waits for it. A second call
  // would throw from set_value().
  return [=, &done](std::optional<Error> error) {
    OverlapCheck::Scope scope(*overlap);
    events->order.push_back("final");
    events->final = std::move(error);
    events->overlapped = overlap->overlapped();
    // This has to come last: it wakes the waiting helper, which copies *events at once, so a write
    // after it would race with that copy.
    done.set_value();
  };
}

}  // namespace

void expectOnlyItemFailed(const std::optional<Error>& final,
                          const std::vector<std::pair<std::string, Error>>& itemErrors,
                          const std::string& name, int64_t code) {
  // ASSERT leaves only this function. The calling test carries on, so a caller that goes on to
  // dereference its final error has to check it again.
  ASSERT_TRUE(final);
  EXPECT_EQ(final->code, kPartialFailure);
  ASSERT_EQ(itemErrors.size(), 1u);
  EXPECT_EQ(itemErrors[0].first, name);
  EXPECT_EQ(itemErrors[0].second.code, code) << itemErrors[0].second.localizedDescription;
}

WebCloudOptions WebCloudFixture::cloudOptions(std::optional<std::string> token) const {
  std::filesystem::create_directories(stateDir_);
  std::filesystem::create_directories(temporaryDir_);
  WebCloudOptions options;
  options.settings.serviceURL = server_->baseURL();
  options.settings.environment = WebEnvironment::kDevelopment;
  options.settings.apiToken = kApiToken;
  options.settings.startingAuthToken = std::move(token);
  options.stateDirectory = stateDir_;
  options.temporaryDirectory = temporaryDir_;
  return options;
}

CloudService& WebCloudFixture::service(WebCloudOptions options) {
  // The options count only while no service is held. A test that wants others has to reset
  // service_ first, or it gets the earlier service back.
  if (!service_) service_ = makeWebCloudService(std::move(options));
  return *service_;
}

void WebCloudFixture::saveZone() {
  ZoneOutcome outcome = awaitSaveZone(database(), zone());
  ASSERT_TRUE(outcome.ok()) << outcome.failure->localizedDescription;
}

FetchEvents WebCloudFixture::fetchFrom(Database& db, std::optional<ServerChangeToken> token,
                                       const std::function<void(const Record&)>& onRecord) {
  auto events = std::make_shared<FetchEvents>();
  auto overlap = std::make_shared<OverlapCheck>();
  std::promise<void> done;
  auto op = std::make_shared<FetchZoneChangesOperation>();
  op->zoneID = zone();
  op->previousServerChangeToken = std::move(token);
  op->recordWasChanged = [=](const RecordID& id, Result<Record> result) {
    OverlapCheck::Scope scope(*overlap);
    events->order.push_back("changed:" + id.recordName);
    if (Error* error = std::get_if<Error>(&result)) {
      events->recordErrors.emplace_back(id.recordName, *error);
      return;
    }
    // Runs inside the callback and before the record is moved away, so the caller can still look
    // at a downloaded file, which is gone once the callback returns.
    if (onRecord) onRecord(std::get<Record>(result));
    events->records.push_back(std::get<Record>(std::move(result)));
  };
  op->recordWithIDWasDeleted = [=](const RecordID& id, const std::string&) {
    OverlapCheck::Scope scope(*overlap);
    events->order.push_back("deleted:" + id.recordName);
    events->deleted.push_back(id.recordName);
  };
  op->recordZoneFetchResult = [=](const ZoneID&, Result<ZoneFetchSuccess> result) {
    OverlapCheck::Scope scope(*overlap);
    events->order.push_back("zone");
    events->zone = std::move(result);
  };
  op->fetchRecordZoneChangesResult = finalCallback(events, overlap, done);
  db.add(op);
  done.get_future().wait();
  return *events;
}

ModifyEvents WebCloudFixture::modifyIn(Database& db, std::vector<Record> saves,
                                       std::vector<RecordID> deletions) {
  auto events = std::make_shared<ModifyEvents>();
  auto overlap = std::make_shared<OverlapCheck>();
  std::promise<void> done;
  auto op = std::make_shared<ModifyRecordsOperation>();
  op->recordsToSave = std::move(saves);
  if (!deletions.empty()) op->recordIDsToDelete = std::move(deletions);
  op->savePolicy = SavePolicy::kAllKeys;
  // Not atomic, so one refused item leaves the others saved and the operation ends in a partial
  // failure.
  op->isAtomic = false;
  op->perRecordSave = [=](const RecordID& id, Result<Record> result) {
    OverlapCheck::Scope scope(*overlap);
    events->order.push_back("saved:" + id.recordName);
    if (Error* error = std::get_if<Error>(&result))
      events->itemErrors.emplace_back(id.recordName, *error);
    else
      events->saved.push_back(std::get<Record>(std::move(result)));
  };
  op->perRecordDelete = [=](const RecordID& id, std::optional<Error> error) {
    OverlapCheck::Scope scope(*overlap);
    events->order.push_back("deleted:" + id.recordName);
    if (error) events->itemErrors.emplace_back(id.recordName, *error);
  };
  op->modifyRecordsResult = finalCallback(events, overlap, done);
  db.add(op);
  done.get_future().wait();
  return *events;
}

}  // namespace ck::cloud::web::testing
