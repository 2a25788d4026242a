// A record modify through records/modify, in requests of at most 200
// operations and kMaxModifyBodyBytes of body, each naming a record once.
//
// Readings where the reference leaves a choice:
// - Saves come first, then deletions, each in the caller's order; results are
//   matched to operations by position and delivered request by request, so
//   the per-record callbacks keep that order. `atomic` is false: one
//   record's failure leaves the others saved.
// - The service refuses a request that names one record twice: a request
//   ends before an item whose record name it already holds, so a second
//   operation on a record goes out after the first has been answered, and
//   each gets its own result.
// - A request ends before the item that could take its body past
//   kMaxModifyBodyBytes, counted from the most each item can take (assets
//   only by the receipt of their upload); a request always carries at least
//   one item, however large.
// - A save whose fields other than assets take more than kMaxRecordBytes
//   (measured as every backend measures them) fails alone with 27
//   (limitExceeded), before its assets are uploaded or its request is sent.
// - More than 400 items fail as a whole with 27 (limitExceeded), before any
//   call, as on the other backends.
// - A request fails as a whole (an error answer, a transport failure, an
//   answer that does not hold one result per operation): when it is the
//   first, the operation ends with that error alone and no per-record
//   callback. Later, its items and every item not yet sent fail with it,
//   and the operation ends with a partial failure. Either way no further
//   request is made. A records/modify answer lost after the request went out (4,
//   networkFailure) becomes 34 (serverResponseLost), as the operation's error
//   or that of each item the request carried: they may have been applied.
//   Items never sent get the failure itself.
// - Any item failure ends the operation with a partial failure (2) listing
//   each failed item under kPartialErrorsKey, by record name.
// - The saved record handed back is the one the service answered; its asset
//   fields carry no local copy (the service does not send bytes back).
#pragma once

#include "base/thread_starter.h"
#include "cloud/operations.h"
#include "cloud/web/field_types.h"
#include "cloud/web/transfer_pool.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

inline constexpr size_t kMaxOperationsPerRequest = 200;
// Largest records/modify body the service takes, not counting the assets,
// which go to the upload host.
inline constexpr size_t kMaxModifyBodyBytes = size_t{2} << 20;

// Runs `op` to its final callback on this thread, which sends each request;
// the next one is written meanwhile on a thread from `threads`, when one can
// be started. A request's asset files are uploaded together through
// `transfers`, and the request goes out once they all have ended. Each field
// goes out as the wire type `types` gives it.
void runWebModify(WebSession& session, ThreadStarter& threads, TransferPool& transfers,
                  const FieldTypes& types, ModifyRecordsOperation& op);

}  // namespace ck::cloud::web
