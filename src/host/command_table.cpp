/*
 * Pairs each command name with the function that runs it and the one that answers in protocol-only
 * mode.
 */
#include "host/command_table.h"

#include "commands/hello.h"
#include "commands/protocol_only.h"
#include "commands/reset.h"
#include "pull/pull.h"
#include "push/push.h"

namespace ck {

CommandTable commandTable(SpillRegistry& spills) {
  // runPush needs the registry as a third argument, so the lambda supplies it.
  auto push = [&spills](CommandContext& context, CommandRequest request) {
    runPush(context, std::move(request), spills);
  };
  return {
      {"hello", runHello, answerHelloProtocolOnly},
      {"pull", runPull, answerPullProtocolOnly},
      {"push", push, answerPushProtocolOnly},
      {"reset", runReset, answerResetProtocolOnly},
  };
}

}  // namespace ck
