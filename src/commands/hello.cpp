#include "commands/hello.h"

#include "cloud/await.h"
#include "commands/hello_replies.h"
#include "core/preflight.h"

namespace ck {

// Three stages: the start here on the main thread, the status completion on a
// service thread, and the zone save in a task on a worker. All three keep to
// the container and zone of the start, and the reply reports those.
void runHello(CommandContext& context, CommandRequest request, const std::string& backend) {
  OptValue req = std::move(request.req);
  // Before the container: creating one without the entitlement ends the process.
  if (sentIdentityRefusal(context, req, request.log)) return;
  CommandSettings settings = context.settings();
  auto container = settings.container;
  const RequestLog log = std::move(request.log);
  auto send = [&context, backend, log](Map reply) {
    context.conclude(log, withHelperFacts(std::move(reply), backend));
  };
  CloudCall statusCall{"accountStatus"};
  container->accountStatus(
      [&context, send, log, statusCall, req = std::move(req), settings = std::move(settings)](
          int64_t status, std::optional<cloud::Error> error) {
        if (error) {
          log.cloudCallEnded(statusCall, error);
          send(accountErrorReply(req, *error));
          return;
        }
        std::string account = accountText(status);
        log.cloudCallEnded(statusCall, std::nullopt, {{"account", account}});
        if (status != cloud::kAvailable) {
          send(accountUnusableReply(req, account, settings.container->signInURL()));
          return;
        }
        auto refused = [send, req, account](const std::exception& reason) {
          send(zoneSaveFailedReply(req, account, cloud::threadStartFailure(reason)));
        };
        context.tasks().submit(std::move(refused), [send, log, req, account, settings] {
          CloudCall saveCall{"saveZone"};
          auto outcome = cloud::awaitSaveZone(*settings.database(), settings.zoneID);
          log.cloudCallEnded(saveCall, outcome.failure);
          if (outcome.ok()) {
            send(zoneReadyReply(req, account, settings.containerID, settings.zoneID.zoneName));
          } else {
            send(zoneSaveFailedReply(req, account, *outcome.failure));
          }
        });
      });
}

}  // namespace ck
