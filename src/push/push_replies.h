// The replies of a push that got past protocol-only mode and the preflight.
#pragma once

#include <optional>

#include "base/value.h"
#include "cloud/error.h"
#include "push/push_state.h"

namespace ck {

// No record to save and no record to delete: answered without the cloud.
Map nothingToSendReply(const PushState& push);
// The final callback's reply: success, or the error of the whole batch.
Map finalPushReply(const PushState& push, const std::optional<cloud::Error>& error);

}  // namespace ck
