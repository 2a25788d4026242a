// The sync core: the settings requests may change, the reply sink, and the
// routing of each request to its command in the table the host hands in
// (host/command_table.cpp lists the commands).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/file_system.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/platform.h"
#include "base/task_pool.h"
#include "base/thread_starter.h"
#include "base/value.h"
#include "cloud/cloud_service.h"
#include "core/command.h"
#include "core/command_settings.h"
#include "core/core_mode.h"

namespace ck {

// What the core needs from outside; tests inject their own.
struct CoreServices {
  cloud::CloudService* cloud = nullptr;
  Platform* platform = nullptr;
  // Starts the workers of the commands' asynchronous tasks.
  ThreadStarter* threadStarter = &systemThreadStarter();
  // Writes and removes the change-token files.
  FileSystem* files = &systemFileSystem();
  // Where each request's start and end go, and the commands' lines.
  const Log* log = &silentLog();
};

// Threads and lifetime of callbacks that capture the core.
// - handle() runs on the main thread. The commands' callbacks run elsewhere:
//   cloud completions on the cloud's service threads, asynchronous tasks on
//   the core's own pool (tasks_). They reach the settings only through
//   settingsLock_ or a CommandSettings copy taken on the main thread, and
//   answer through reply(), so the sink must take lines from any thread.
// - Only work a command starts may capture the core, as its CommandContext:
//   a completion it hands the cloud, or a task it submits to tasks().
//   Nothing else keeps a pointer to the core.
// - The core outlives every callback that captured it; the services in
//   CoreServices, the table's commands and the sink outlive the core. The core
//   waits for its own tasks (destroying tasks_ runs what is queued and joins
//   the workers) but cannot wait for the cloud's completions: the cloud is its
//   owner's.
// - So the host never destroys the core: it lives until the process ends
//   with _exit, and a completion still running then finds it whole.
// - Tests that do destroy one drain first (support/core_harness.h): let held
//   operations go and drain the cloud double, destroy the core (its tasks may
//   still call the cloud), then drain the double again before it and the
//   sink go.
class CloudKitCore : private CommandContext {
 public:
  static constexpr const char* kDefaultZone = "Corvantis";

  CloudKitCore(std::string container, std::string zone, std::string stateDir, CoreMode mode,
               CommandTable commands, CoreServices services);
  ~CloudKitCore() override;
  CloudKitCore(const CloudKitCore&) = delete;
  CloudKitCore& operator=(const CloudKitCore&) = delete;

  // One request; main thread only.
  void handle(Map request);

  std::string containerID() const override EXCLUDES(settingsLock_);
  std::string zoneName() const override EXCLUDES(settingsLock_);

  // The reply sink; set once before the first request.
  std::function<void(Map)> onLine;

  // Change-token file of the current container, zone and state directory.
  std::string tokenFilePath() const EXCLUDES(settingsLock_);

 private:
  const Command* commandNamed(const Value* name) const;

  void applyOverrides(const Map& request) EXCLUDES(settingsLock_);
  // Setting changes.
  void replaceContainerID(const std::string& id) REQUIRES(settingsLock_);
  void replaceZoneName(const std::string& name) REQUIRES(settingsLock_);
  bool replaceStateDir(const std::string& dir) REQUIRES(settingsLock_);  // true when it changed
  // Makes the state directory, warning when it cannot be made: its change
  // tokens would then be lost, and every pull would start over.
  void prepareStateDir(const std::string& dir) const;

  // CommandContext.
  void reply(Map message) const override;
  CommandSettings settings() override EXCLUDES(settingsLock_);
  Platform& platform() const override { return *services_.platform; }
  FileSystem& files() const override { return *services_.files; }
  TaskPool& tasks() override { return tasks_; }

  const bool protocolOnly_;
  const CommandTable commands_;
  const CoreServices services_;

  // Guards the changeable settings below.
  mutable Mutex settingsLock_;
  std::string containerID_ GUARDED_BY(settingsLock_);
  std::string zoneName_ GUARDED_BY(settingsLock_);
  std::string stateDir_ GUARDED_BY(settingsLock_);
  cloud::ZoneID zoneID_ GUARDED_BY(settingsLock_);
  std::shared_ptr<cloud::Container> lazyContainer_ GUARDED_BY(settingsLock_);

  TaskPool tasks_;
};

}  // namespace ck
