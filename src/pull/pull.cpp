#include "core/cloudkit_core.h"

namespace ck {

void CloudKitCore::handlePull(const OptValue& req, bool) {
  Map r = replyFor(req);
  if (protocolOnly_) {
    r.set("ok", true);
    r.set("count", 0);
    r.set("hasMore", false);
    r.set("incremental", false);
    r.set("protocolOnly", true);
    reply(std::move(r));
    return;
  }
  // TEMPORARY until the cloud-mode pull lands.
  r.set("ok", false);
  r.set("error", "not-available");
  reply(std::move(r));
}

}  // namespace ck
