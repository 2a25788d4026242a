/*
 * Turns callback-style zone calls into blocking ones: the completion fills a promise while the
 * caller waits on its future. The completion must run on another thread or before the start call
 * returns, or the wait never ends.
 */
#include "cloud/await.h"

#include <future>
#include <memory>

namespace ck::cloud {
namespace {

template <class Start>
ZoneOutcome awaitZone(Start start) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<ZoneOutcome>>();
  auto future = promise->get_future();
  start([promise](std::optional<ZoneID> zone, std::optional<Error> error) {
    ZoneOutcome outcome;
    if (!zone) {
      outcome.failure =
          error ? std::move(*error)
                : makeCloudError(kInternalError, "The zone operation returned no result.");
    }
    promise->set_value(std::move(outcome));
  });
  return future.get();
}

}  // namespace

ZoneOutcome awaitSaveZone(Database& db, const ZoneID& zone) {
  return awaitZone([&](ZoneCompletion done) { db.saveZone(zone, std::move(done)); });
}

ZoneOutcome awaitDeleteZone(Database& db, const ZoneID& zone) {
  return awaitZone([&](ZoneCompletion done) { db.deleteZone(zone, std::move(done)); });
}

}  // namespace ck::cloud
