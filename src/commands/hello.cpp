#include "core/cloudkit_core.h"

namespace ck {

void CloudKitCore::handleHello(const OptValue& req) {
  if (protocolOnly_) {
    sendProtocolOnlyHello(req);
    return;
  }
  // TEMPORARY until the cloud-mode hello lands.
  Map r = replyFor(req);
  r.set("ok", false);
  r.set("error", "not-available");
  reply(std::move(r));
}

}  // namespace ck
