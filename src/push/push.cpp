#include "core/cloudkit_core.h"

namespace ck {

void CloudKitCore::handlePush(const OptValue& req, std::optional<ListOfMaps> notes,
                              std::optional<ListOfMaps> docs,
                              std::optional<ListOfStrings> deletes) {
  Map r = replyFor(req);
  if (protocolOnly_) {
    auto count = [](const auto& list) { return static_cast<int64_t>(list ? list->size() : 0); };
    r.set("ok", true);
    r.set("saved", count(notes) + count(docs));
    r.set("deleted", count(deletes));
    r.set("failed", List{});
    r.set("malformed", 0);
    r.set("protocolOnly", true);
    reply(std::move(r));
    return;
  }
  // TEMPORARY until the cloud-mode push lands.
  r.set("ok", false);
  r.set("error", "not-available");
  reply(std::move(r));
}

}  // namespace ck
