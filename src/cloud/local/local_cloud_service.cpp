/*
 * Builds the local cloud service: one LocalBackend shared by the containers, each of which pairs
 * an identifier with its private database. Work goes to the backend's threads, and joinAll is the
 * hook given to the container cache for waiting on them.
 */
#include "cloud/container_cache.h"
#include "cloud/local/local_cloud.h"
#include "cloud/local/local_database.h"
#include "cloud/local/zone_operations.h"

namespace ck::cloud::local {
namespace {

class LocalContainer final : public Container {
 public:
  // Members are initialized in the order they are declared, so backend_ and identifier_ copy the
  // parameters before database_ moves from them.
  LocalContainer(std::shared_ptr<LocalBackend> backend, std::string identifier)
      : backend_(backend),
        identifier_(identifier),
        database_(std::make_shared<LocalDatabase>(std::move(backend), std::move(identifier))) {}

  const std::string& identifier() const override { return identifier_; }

  void accountStatus(std::function<void(int64_t, std::optional<Error>)> done) override {
    // `done` is copied into both callbacks, since either the refusal or the work itself reports
    // the status.
    auto refused = [done](const std::exception& reason) {
      done(kCouldNotDetermine, threadStartFailure(reason));
    };
    // The task holds the backend by shared pointer, so it can still run after this container is
    // released.
    backend_->threads().startRead(std::move(refused),
                                  [backend = backend_, done] { runAccountStatus(*backend, done); });
  }

  std::shared_ptr<Database> privateCloudDatabase() override { return database_; }

 private:
  std::shared_ptr<LocalBackend> backend_;
  const std::string identifier_;
  const std::shared_ptr<LocalDatabase> database_;
};

}  // namespace

std::unique_ptr<CloudService> makeLocalCloudService(LocalCloudOptions options) {
  auto backend = std::make_shared<LocalBackend>(std::move(options));
  return makeContainerCache<LocalContainer>(backend, [backend] { backend->threads().joinAll(); });
}

std::unique_ptr<CloudService> openLocalCloud(Platform& platform, const CloudPlaces&) {
  return makeLocalCloudService(localCloudOptions(platform));
}

}  // namespace ck::cloud::local
