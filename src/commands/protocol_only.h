// What each command answers in protocol-only mode: a well-formed reply, marked
// `protocolOnly`, from the request and the current names alone, so that a
// host can be built and tested on a machine without the cloud.
#pragma once

#include "core/command.h"

namespace ck {

// The current container and zone; the account "protocolOnly", no zone.
void answerHelloProtocolOnly(CommandContext& context, CommandRequest request);
// An empty, complete, non-incremental pull.
void answerPullProtocolOnly(CommandContext& context, CommandRequest request);
// Every item counted as saved or deleted, unvalidated.
void answerPushProtocolOnly(CommandContext& context, CommandRequest request);
// Reset when confirmed, refused otherwise.
void answerResetProtocolOnly(CommandContext& context, CommandRequest request);

}  // namespace ck
