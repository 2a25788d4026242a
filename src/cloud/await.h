// Waiting for a zone completion from a worker thread.
#pragma once

#include <optional>

#include "cloud/cloud_service.h"

namespace ck::cloud {

// Outcome of a zone save or delete: a zone means success whatever the error;
// neither a zone nor an error counts as the service's internal error.
struct ZoneOutcome {
  std::optional<Error> failure;
  bool ok() const { return !failure; }
};

ZoneOutcome awaitSaveZone(Database& db, const ZoneID& zone);
ZoneOutcome awaitDeleteZone(Database& db, const ZoneID& zone);

}  // namespace ck::cloud
