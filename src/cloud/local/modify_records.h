// The record modify of the local cloud, run on the writer thread once the
// fault plan's latency has passed.
#pragma once

#include <string>

#include "cloud/local/local_backend.h"
#include "cloud/operations.h"

namespace ck::cloud::local {

// Saves, then deletes, in one transaction; then the per-record callbacks in
// the operation's order and the final callback, which reports a partial
// failure when any record failed.
void runModifyRecords(LocalBackend& backend, const std::string& container,
                      ModifyRecordsOperation& op);

}  // namespace ck::cloud::local
