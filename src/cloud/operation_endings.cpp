/*
 * Each callback is tested before it is called, so an operation may leave it unset. A zone's error
 * reaches the final callback as text under the zone's name inside a partial failure, whether the
 * fetch ran or was refused, while a refused modify gets its error as it is.
 */
#include "cloud/operation_endings.h"

namespace ck::cloud {

void finishZoneFetch(FetchZoneChangesOperation& op, Result<ZoneFetchSuccess> zoneResult,
                     Map recordErrors) {
  // Has to come before zoneResult is moved into the callback below. A zone error alone fills the
  // map, so the final callback then reports a partial failure even when no record failed.
  if (auto* error = std::get_if<Error>(&zoneResult))
    recordErrors.set(op.zoneID.zoneName, describe(*error));
  if (op.recordZoneFetchResult) op.recordZoneFetchResult(op.zoneID, std::move(zoneResult));
  if (op.fetchRecordZoneChangesResult) {
    std::optional<Error> final;
    if (!recordErrors.empty()) final = partialFailure(std::move(recordErrors));
    op.fetchRecordZoneChangesResult(std::move(final));
  }
}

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

Error partialFailure(Map itemErrors) {
  Error e = makeCloudError(kPartialFailure, "Failed to modify some items");
  e.userInfo.set(kPartialErrorsKey, Value(std::move(itemErrors)));
  return e;
}

Other describe(const Error& error) {
  return Other{"<" + error.domain + " " + std::to_string(error.code) + ": " +
               error.localizedDescription + ">"};
}

}  // namespace ck::cloud
