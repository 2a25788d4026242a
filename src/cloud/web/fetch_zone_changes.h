// A zone-change fetch through changes/zone, one page at a time.
//
// Readings where the reference leaves a choice:
// - Pages of up to 200 records while the answer says moreComing (null counts
//   as false); the zone result carries the last page's syncToken, its text
//   as the token's bytes. A page that says moreComing but brings no record
//   and no new token fails the fetch instead of asking again for ever.
// - A BAD_REQUEST answered to a whole request that carried a sync token is
//   21 (changeTokenExpired). So is any error of the zone's own entry then,
//   unless it is passing (throttled, try again later, busy, internal with a
//   retry hint) or about signing in: kept, the token would fail every pull.
// - A tombstone carries no recordType: the deletion callback gets the one
//   the entry names, else "".
// - Asset fields are downloaded into private files of the temporary
//   directory before the record's callback and removed once it returns; an
//   asset whose download fails comes without a local copy. The downloads of
//   a page's records start as soon as it is read, several at once (see
//   page_downloads.h); the callbacks still come in the page's order.
// - An entry with an error body fails that record alone, also one without a
//   recordName (its record ID then has an empty name); the final callback
//   then reports a partial failure (2) listing each failed record, and the
//   zone under its name when the zone failed.
#pragma once

#include <string>

#include "base/thread_starter.h"
#include "cloud/operations.h"
#include "cloud/temporary_file_claims.h"
#include "cloud/web/transfer_pool.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

inline constexpr int64_t kChangesPerPage = 200;

// Runs `op` to its final callback on this thread; the next page is asked for
// on a thread from `threads` while one is delivered, when one can be started.
// Downloads run on `transfers` into `temporaryDirectory`, each claimed
// through `claims` when given.
void runWebFetch(WebSession& session, const std::string& temporaryDirectory, ThreadStarter& threads,
                 TransferPool& transfers, FetchZoneChangesOperation& op,
                 TemporaryFileClaims* claims = nullptr);

}  // namespace ck::cloud::web
