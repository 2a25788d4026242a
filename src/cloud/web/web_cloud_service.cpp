// The web backend's service and containers.
#include "base/mutex.h"
#include "cloud/container_cache.h"
#include "cloud/web/account_check.h"
#include "cloud/web/web_backend.h"
#include "cloud/web/web_cloud.h"
#include "cloud/web/web_connection.h"
#include "cloud/web/web_database.h"

namespace ck::cloud::web {
namespace {

// The service's map and callers share ownership of a container, and a running account check holds
// it too. That is why it derives from enable_shared_from_this: the check writes signInURL_ on a
// service thread and needs the container alive until then.
class WebContainer final : public Container, public std::enable_shared_from_this<WebContainer> {
 public:
  // Members initialize in declaration order, so connection_ reads *backend before database_ moves
  // the pointer away. Reordering the fields would break this.
  WebContainer(std::shared_ptr<WebBackend> backend, std::string identifier)
      : backend_(backend),
        identifier_(std::move(identifier)),
        connection_(std::make_shared<WebConnection>(*backend, identifier_)),
        database_(std::make_shared<WebDatabase>(std::move(backend), connection_)) {}

  const std::string& identifier() const override { return identifier_; }

  void accountStatus(std::function<void(int64_t, std::optional<Error>)> done) override {
    // `done` is copied into both closures because either one may end up calling it. On refusal it
    // runs before accountStatus returns, so a caller must not hold a lock that `done` takes.
    auto refused = [done](const std::exception& reason) {
      done(kCouldNotDetermine, threadStartFailure(reason));
    };
    backend_->start(std::move(refused), [self = shared_from_this(), done] {
      AccountCheck check = self->check();
      done(check.status, std::move(check.error));
    });
  }

  std::optional<std::string> signInURL() const override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return signInURL_;
  }

  std::shared_ptr<Database> privateCloudDatabase() override { return database_; }

 private:
  // Checks the account and remembers where to sign in, before any callback.
  AccountCheck check() EXCLUDES(mutex_) {
    // Without an API token the status keeps its default and only the error is set; no call goes
    // out.
    AccountCheck check;
    if (std::optional<Error> unusable = connection_->unusable())
      check.error = std::move(unusable);
    else
      check = checkAccount(connection_->session());
    // Locked only after the check has finished, so signInURL() never waits on the network. Each
    // check overwrites the URL of the one before.
    MutexLock lock(mutex_);
    signInURL_ = check.signInURL;
    return check;
  }

  const std::shared_ptr<WebBackend> backend_;
  const std::string identifier_;
  const std::shared_ptr<WebConnection> connection_;
  const std::shared_ptr<WebDatabase> database_;
  mutable Mutex mutex_;
  std::optional<std::string> signInURL_ GUARDED_BY(mutex_);
};

}  // namespace

std::unique_ptr<CloudService> makeWebCloudService(WebCloudOptions options) {
  auto backend = std::make_shared<WebBackend>(std::move(options));
  return makeContainerCache<WebContainer>(backend, [backend] { backend->waitIdle(); });
}

WebCloudOptions webCloudOptions(Platform& platform, const CloudPlaces& places) {
  WebCloudOptions options;
  options.settings = readWebSettings(platform);
  options.stateDirectory = places.stateDirectory;
  options.temporaryDirectory = places.temporaryDirectory;
  options.temporaryFileClaims = places.temporaryFileClaims;
  options.log = places.log;
  return options;
}

std::unique_ptr<CloudService> openWebCloud(Platform& platform, const CloudPlaces& places) {
  return makeWebCloudService(webCloudOptions(platform, places));
}

}  // namespace ck::cloud::web
