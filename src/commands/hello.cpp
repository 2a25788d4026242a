#include "commands/hello.h"

#include "cloud/await.h"
#include "commands/hello_replies.h"
#include "core/preflight.h"

namespace ck {

// Three stages: the start here on the main thread, the status completion on a
// service thread, and the zone save in a task on a worker. All three keep to
// the container and zone of the start, and the reply reports those.
void runHello(CommandContext& context, CommandRequest request) {
  OptValue req = std::move(request.req);
  // Before the container: creating one without the entitlement ends the process.
  if (sentIdentityRefusal(context, req)) return;
  CommandSettings settings = context.settings();
  auto container = settings.container;
  container->accountStatus([&context, req = std::move(req), settings = std::move(settings)](
                               int64_t status, std::optional<cloud::Error> error) {
    if (error) {
      context.reply(accountErrorReply(req, *error));
      return;
    }
    std::string account = accountText(status);
    if (status != cloud::kAvailable) {
      context.reply(accountUnusableReply(req, account, settings.container->signInURL()));
      return;
    }
    auto refused = [&context, req, account](const std::exception& reason) {
      context.reply(zoneSaveFailedReply(req, account, cloud::threadStartFailure(reason)));
    };
    context.tasks().submit(std::move(refused), [&context, req, account, settings] {
      auto outcome = cloud::awaitSaveZone(*settings.database(), settings.zoneID);
      if (outcome.ok()) {
        context.reply(zoneReadyReply(req, account, settings.containerID, settings.zoneID.zoneName));
      } else {
        context.reply(zoneSaveFailedReply(req, account, *outcome.failure));
      }
    });
  });
}

}  // namespace ck
