/*
 * Stands in for a whole service by answering each operation with one stored error. The service,
 * its containers and their databases share a single Answerer, which holds the error and the pool
 * its callbacks run on. Record operations end through the shared refuse functions, while zone
 * changes and the account status call their completion directly.
 */
#include "cloud/unusable_cloud.h"

#include "base/task_pool.h"
#include "cloud/operation_endings.h"

namespace ck::cloud {
namespace {

// Callbacks come from a service thread, as every backend's do; should no
// thread start, from the caller's rather than never.
class Answerer {
 public:
  explicit Answerer(Error error) : error_(std::move(error)) {}
  // The job holds its own copy of the error: a callback may drop the last
  // reference to the service while the job still runs.
  void answer(std::function<void(const Error&)> job) {
    // The first callable is for a failed start and drops the exception, since the caller is owed
    // the stored error and not the pool's. Both callables capture their own copy of the job, so
    // either can run without the other.
    pool_.submit([job, e = error_](const std::exception&) { job(e); },
                 [job, e = error_] { job(e); });
  }

 private:
  const Error error_;
  TaskPool pool_{1};
};

class UnusableDatabase final : public Database {
 public:
  explicit UnusableDatabase(std::shared_ptr<Answerer> answerer) : answerer_(std::move(answerer)) {}

  void saveZone(const ZoneID&, ZoneCompletion done) override { answerZone(std::move(done)); }
  void deleteZone(const ZoneID&, ZoneCompletion done) override { answerZone(std::move(done)); }
  void add(std::shared_ptr<FetchZoneChangesOperation> op) override {
    // Capturing the shared pointer keeps the operation and its callbacks alive until the job has
    // run, even if the caller lets go of it at once.
    answerer_->answer([op](const Error& e) { refuseFetchZoneChanges(*op, e); });
  }
  void add(std::shared_ptr<ModifyRecordsOperation> op) override {
    answerer_->answer([op](const Error& e) { refuseModifyRecords(*op, e); });
  }

 private:
  void answerZone(ZoneCompletion done) {
    answerer_->answer([done = std::move(done)](const Error& e) { done(std::nullopt, e); });
  }

  std::shared_ptr<Answerer> answerer_;
};

class UnusableContainer final : public Container {
 public:
  // Members are initialized in the order they are declared, not the order written here. answerer_
  // is declared before database_, so it copies the pointer before the parameter is moved from;
  // declared the other way round, it would end up null.
  UnusableContainer(std::shared_ptr<Answerer> answerer, std::string identifier)
      : answerer_(answerer),
        identifier_(std::move(identifier)),
        database_(std::make_shared<UnusableDatabase>(std::move(answerer))) {}

  const std::string& identifier() const override { return identifier_; }
  void accountStatus(std::function<void(int64_t, std::optional<Error>)> done) override {
    answerer_->answer([done = std::move(done)](const Error& e) { done(kCouldNotDetermine, e); });
  }
  std::shared_ptr<Database> privateCloudDatabase() override { return database_; }

 private:
  std::shared_ptr<Answerer> answerer_;
  const std::string identifier_;
  const std::shared_ptr<UnusableDatabase> database_;
};

class UnusableCloudService final : public CloudService {
 public:
  explicit UnusableCloudService(Error error)
      : answerer_(std::make_shared<Answerer>(std::move(error))) {}

  std::shared_ptr<Container> containerWithIdentifier(const std::string& identifier) override {
    // Each call makes a new container, even for an identifier asked for before; only the Answerer
    // is shared.
    return std::make_shared<UnusableContainer>(answerer_, identifier);
  }

 private:
  std::shared_ptr<Answerer> answerer_;
};

}  // namespace

std::unique_ptr<CloudService> makeUnusableCloudService(Error error) {
  return std::make_unique<UnusableCloudService>(std::move(error));
}

}  // namespace ck::cloud
