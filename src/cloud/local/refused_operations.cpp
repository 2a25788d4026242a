/*
 * Hands the error to whichever callbacks are set: a zone fetch reports it for its zone, then again
 * inside a partial failure keyed by zone name; a modify reports it bare.
 */
#include "cloud/local/refused_operations.h"

#include "cloud/local/local_errors.h"

namespace ck::cloud::local {

void refuseFetchZoneChanges(FetchZoneChangesOperation& op, const Error& error) {
  if (op.recordZoneFetchResult) op.recordZoneFetchResult(op.zoneID, error);
  if (op.fetchRecordZoneChangesResult) {
    Map failures;
    failures.set(op.zoneID.zoneName, describe(error));
    op.fetchRecordZoneChangesResult(partialFailure(std::move(failures)));
  }
}

void refuseModifyRecords(ModifyRecordsOperation& op, const Error& error) {
  if (op.modifyRecordsResult) op.modifyRecordsResult(error);
}

}  // namespace ck::cloud::local
