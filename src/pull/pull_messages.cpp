/*
 * Builds each message of a pull on the reply made for its request, so that every event and the
 * summary start from the same `req`.
 */
#include "pull/pull_messages.h"

#include "core/reply_envelope.h"

namespace ck {

Map changedRecordEvent(const OptValue& req, const cloud::Record& record, Map fields) {
  Map event = replyFor(req);
  event.set("kind", record.recordType() == "Doc" ? "doc" : "note");
  event.set("name", record.recordID().recordName);
  event.set("fields", std::move(fields));
  return event;
}

Map recordErrorEvent(const OptValue& req, const std::string& recordName, std::string error) {
  Map event = replyFor(req);
  event.set("kind", "error");
  // The service may fail a record without naming it.
  if (!recordName.empty()) event.set("name", recordName);
  event.set("error", std::move(error));
  return event;
}

Map deletedRecordEvent(const OptValue& req, const std::string& recordName) {
  Map event = replyFor(req);
  event.set("kind", "deleted");
  event.set("name", recordName);
  return event;
}

Map pullSummary(const PullState& state) {
  Map summary = replyFor(state.req);
  // Speaks of the zone alone: a record that failed or was held back does not turn it false.
  summary.set("ok", !state.zoneFailure.has_value());
  // Counts deletions and records whose attachment was unreadable, but not records the service
  // returned as errors.
  summary.set("count", state.recordCount);
  summary.set("hasMore", state.moreComing);
  summary.set("incremental", state.incremental);
  if (state.zoneFailure)
    for (const auto& entry : *state.zoneFailure) summary.set(entry.key, entry.value);
  return summary;
}

}  // namespace ck
