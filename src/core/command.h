// A command as the core sees it: a row of the table the host hands the core
// (host/command_table.cpp), naming two functions over a narrow context, one
// for each mode. The core looks the name up and is the only place that tells
// the modes apart, so a command's functions never ask which mode they run in.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/platform.h"
#include "base/task_pool.h"
#include "base/value.h"
#include "core/command_settings.h"
#include "core/request_log.h"

namespace ck {

// What a command may use of the core. The callbacks and tasks a command
// starts may keep a reference to it: it outlives all of them.
class CommandContext {
 public:
  virtual ~CommandContext() = default;

  // Passes a finished reply through the JSON-safe conversion to the sink;
  // from any thread.
  virtual void reply(Map message) const = 0;
  // Sends a request's concluding reply, its end written to the request's log
  // first: every command ends through here.
  void conclude(const RequestLog& log, Map message) const {
    log.ended(message);
    reply(std::move(message));
  }

  // The current settings under one hold of the lock, with the cached container
  // or a new one; main thread, after the identity preflight (creating a
  // container without the entitlement ends the process).
  virtual CommandSettings settings() = 0;
  // The current names alone, without creating a container.
  virtual std::string containerID() const = 0;
  virtual std::string zoneName() const = 0;

  virtual Platform& platform() const = 0;
  // Writes and removes the change-token files.
  virtual FileSystem& files() const = 0;
  // Workers for the blocking stages of a command.
  virtual TaskPool& tasks() = 0;
};

// A request as its command receives it: `req` moved out, and the rest, from
// which the command reads its own arguments (the overrides are applied by then).
struct CommandRequest {
  OptValue req;
  Map arguments;
  // Its lines name `req` and the command; a command logs its cloud calls and
  // its end there.
  RequestLog log;
};

using CommandFunction = std::function<void(CommandContext&, CommandRequest)>;

struct Command {
  std::string name;
  // Works with the cloud; answers through the context, at once or later.
  CommandFunction run;
  // A well-formed answer from the request and the settings alone.
  CommandFunction answerProtocolOnly;
};

// Looked up by `name`; command names are case-sensitive.
using CommandTable = std::vector<Command>;

}  // namespace ck
