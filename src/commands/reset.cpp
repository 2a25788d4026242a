#include "core/cloudkit_core.h"

namespace ck {

void CloudKitCore::handleReset(const OptValue& req, bool confirm) {
  Map r = replyFor(req);
  if (protocolOnly_) {
    r.set("ok", confirm);
    r.set("zoneReset", confirm);
    r.set("protocolOnly", true);
    reply(std::move(r));
    return;
  }
  // TEMPORARY until the cloud-mode reset lands.
  r.set("ok", false);
  r.set("error", "not-available");
  reply(std::move(r));
}

}  // namespace ck
