// A zone-change fetch through changes/zone, one page at a time.
//
// Readings where the reference leaves a choice:
// - Pages of up to 200 records while the answer says moreComing (null counts
//   as false); the zone result carries the last page's syncToken, its text
//   as the token's bytes. A page that says moreComing but brings no record
//   and no new token fails the fetch instead of asking again for ever.
// - A BAD_REQUEST, whole or for the zone, answered to a request that carried
//   a sync token is 21 (changeTokenExpired): no other code tells of a token
//   the service no longer takes.
// - A tombstone carries no recordType: the deletion callback gets the one
//   the entry names, else "".
// - Asset fields are downloaded into private files of the temporary
//   directory before the record's callback and removed once it returns; a
//   download that fails fails that record alone.
// - An entry with an error body fails that record alone; the final callback
//   then reports a partial failure (2) listing each failed record, and the
//   zone under its name when the zone failed.
#pragma once

#include <string>

#include "base/thread_starter.h"
#include "cloud/operations.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

inline constexpr int64_t kChangesPerPage = 200;

// Runs `op` to its final callback on this thread; the next page is asked for
// on a thread from `threads` while one is delivered, when one can be started.
void runWebFetch(WebSession& session, const std::string& temporaryDirectory, ThreadStarter& threads,
                 FetchZoneChangesOperation& op);

}  // namespace ck::cloud::web
