// What an operation delivers when the service could not start a thread for
// it: its error, through the callbacks and in the order of any other failure
// of the whole operation.
#pragma once

#include "cloud/operations.h"

namespace ck::cloud::local {

void refuseFetchZoneChanges(FetchZoneChangesOperation& op, const Error& error);
void refuseModifyRecords(ModifyRecordsOperation& op, const Error& error);

}  // namespace ck::cloud::local
