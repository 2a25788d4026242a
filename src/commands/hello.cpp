#include "cloud/await.h"
#include "commands/hello_replies.h"
#include "core/cloudkit_core.h"

namespace ck {

// Three stages: the start here on the main thread, the status completion on a
// service thread, and the zone save in a task on a worker. All three keep to
// the container and zone of the start, and the reply reports those.
void CloudKitCore::handleHello(OptValue req) {
  if (protocolOnly_) {
    sendProtocolOnlyHello(std::move(req));
    return;
  }
  // Before the container: creating one without the entitlement ends the process.
  if (noIdentityReply(req)) return;
  CommandSettings settings = commandSettings();
  auto container = settings.container;
  container->accountStatus([this, req = std::move(req), settings = std::move(settings)](
                               int64_t status, std::optional<cloud::Error> error) {
    if (error) {
      reply(accountErrorReply(req, *error));
      return;
    }
    std::string account = accountText(status);
    if (status != cloud::kAvailable) {
      reply(accountUnusableReply(req, account, settings.container->signInURL()));
      return;
    }
    auto refused = [this, req, account](const std::exception& reason) {
      reply(zoneSaveFailedReply(req, account, cloud::threadStartFailure(reason)));
    };
    tasks().submit(std::move(refused), [this, req, account, settings] {
      auto outcome = cloud::awaitSaveZone(*settings.database(), settings.zoneID);
      if (outcome.ok()) {
        reply(zoneReadyReply(req, account, settings.containerID, settings.zoneID.zoneName));
      } else {
        reply(zoneSaveFailedReply(req, account, *outcome.failure));
      }
    });
  });
}

}  // namespace ck
