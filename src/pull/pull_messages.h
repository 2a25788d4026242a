// The lines a pull sends: one event per record, then the summary.
#pragma once

#include <string>

#include "base/value.h"
#include "cloud/record.h"
#include "pull/pull_state.h"

namespace ck {

// `kind` "doc" for records of type "Doc" exactly, "note" for every other type.
Map changedRecordEvent(const OptValue& req, const cloud::Record& record, Map fields);
Map recordErrorEvent(const OptValue& req, const std::string& recordName, std::string error);
Map deletedRecordEvent(const OptValue& req, const std::string& recordName);
// `ok`, `count`, `hasMore`, `incremental`, and a zone failure's detail keys.
Map pullSummary(const PullState& state);

}  // namespace ck
