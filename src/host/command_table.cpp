#include "host/command_table.h"

#include "commands/hello.h"
#include "commands/protocol_only.h"
#include "commands/reset.h"
#include "pull/pull.h"
#include "push/push.h"

namespace ck {

CommandTable commandTable(SpillRegistry& spills, std::string backend) {
  auto hello = [backend = std::move(backend)](CommandContext& context, CommandRequest request) {
    runHello(context, std::move(request), backend);
  };
  auto push = [&spills](CommandContext& context, CommandRequest request) {
    runPush(context, std::move(request), spills);
  };
  return {
      {"hello", hello, answerHelloProtocolOnly},
      {"pull", runPull, answerPullProtocolOnly},
      {"push", push, answerPushProtocolOnly},
      {"reset", runReset, answerResetProtocolOnly},
  };
}

}  // namespace ck
