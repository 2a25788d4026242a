// How an operation ends, the same for every backend: the final callbacks of a
// zone-change fetch, of an operation refused as a whole, and the partial
// failure that names each failed item.
#pragma once

#include "cloud/operations.h"

namespace ck::cloud {

// The zone result, then the final callback: a partial failure naming each
// record error and the zone's own, or none.
void finishZoneFetch(FetchZoneChangesOperation& op, Result<ZoneFetchSuccess> zoneResult,
                     Map recordErrors);

// What an operation delivers when it cannot run at all (no thread for it, or
// a service that cannot be used): its error, through the callbacks and in the
// order of any other failure of the whole operation.
void refuseFetchZoneChanges(FetchZoneChangesOperation& op, const Error& error);
void refuseModifyRecords(ModifyRecordsOperation& op, const Error& error);

// The final error of an operation some of whose items failed; `itemErrors`
// maps each failed item's name to its error as text.
Error partialFailure(Map itemErrors);
// The readable form of one item error inside a partial failure.
Other describe(const Error& error);

}  // namespace ck::cloud
