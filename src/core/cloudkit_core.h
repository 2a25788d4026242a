// The sync core: settings, reply sink, the routing of requests to commands,
// and the command handlers (each defined in the file of its own folder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "base/mutex.h"
#include "base/platform.h"
#include "base/task_pool.h"
#include "base/thread_starter.h"
#include "base/value.h"
#include "cloud/cloud_service.h"
#include "core/command_settings.h"
#include "core/core_mode.h"

namespace ck {

class SpillRegistry;

using ListOfMaps = std::vector<Map>;
using ListOfStrings = std::vector<std::string>;

// What the core needs from outside; tests inject their own.
struct CoreServices {
  cloud::CloudService* cloud = nullptr;
  Platform* platform = nullptr;
  // Starts the workers of the commands' asynchronous tasks.
  ThreadStarter* threadStarter = &systemThreadStarter();
  // Spill files of pushes in flight; the owner removes them on the way out
  // of the process. Required.
  SpillRegistry* spills = nullptr;
  // Writes and removes the change-token files.
  FileSystem* files = &systemFileSystem();
};

// What a pull does with the stored change token before it fetches.
enum class StoredTokenUse { kKeep, kDropFirst };

// Whether a reset request confirmed the wipe.
enum class ResetConfirmation { kMissing, kGiven };

// Threads and lifetime of callbacks that capture the core.
// - handle() runs on the main thread. The commands' callbacks run elsewhere:
//   cloud completions on the cloud's service threads, asynchronous tasks on
//   the core's own pool (tasks_). They reach the settings only through
//   settingsLock_ or a CommandSettings copy taken on the main thread, and
//   answer through reply(), so the sink must take lines from any thread.
// - Only work the core itself starts may capture `this`: a completion it
//   hands the cloud, or a task it submits to tasks_. Nothing else keeps a
//   pointer to the core.
// - The core outlives every callback that captured it; the services in
//   CoreServices and the sink outlive the core. The core waits for its own
//   tasks (destroying tasks_ runs what is queued and joins the workers) but
//   cannot wait for the cloud's completions: the cloud is its owner's.
// - So the host never destroys the core: it lives until the process ends
//   with _exit, and a completion still running then finds it whole.
// - Tests that do destroy one drain first (support/core_harness.h): let held
//   operations go and drain the cloud double, destroy the core (its tasks may
//   still call the cloud), then drain the double again before it and the
//   sink go.
class CloudKitCore {
 public:
  static constexpr int64_t kMaxAssetBytes = 52'428'800;  // 50 MiB
  static constexpr const char* kDefaultZone = "Corvantis";

  CloudKitCore(std::string container, std::string zone, std::string stateDir, CoreMode mode,
               CoreServices services);
  ~CloudKitCore();
  CloudKitCore(const CloudKitCore&) = delete;
  CloudKitCore& operator=(const CloudKitCore&) = delete;

  // One request; main thread only.
  void handle(Map request);

  std::string containerID() const EXCLUDES(settingsLock_);
  std::string zoneName() const EXCLUDES(settingsLock_);

  // The reply sink; set once before the first request.
  std::function<void(Map)> onLine;

  // Change-token file of the current container, zone and state directory.
  std::string tokenFileURL() const EXCLUDES(settingsLock_);

  SpillRegistry& spillRegistry() { return *services_.spills; }

 private:
  // Command handlers, each defined in its own folder. Each takes the
  // request's `req` and moves it to where its replies are built.
  void handleHello(OptValue req);
  void handlePull(OptValue req, StoredTokenUse token);
  void handlePush(OptValue req, std::optional<ListOfMaps> notes, std::optional<ListOfMaps> docs,
                  std::optional<ListOfStrings> deletes);
  void handleReset(OptValue req, ResetConfirmation confirmation);

  // The identity preflight: true when it has answered the request itself.
  bool noIdentityReply(const OptValue& req);

  void applyOverrides(const Map& request) EXCLUDES(settingsLock_);
  // Setting changes.
  void replaceContainerID(const std::string& id) REQUIRES(settingsLock_);
  void replaceZoneName(const std::string& name) REQUIRES(settingsLock_);
  bool replaceStateDir(const std::string& dir) REQUIRES(settingsLock_);  // true when it changed
  void route(const std::string& cmd, OptValue req, Map& request);
  void sendProtocolOnlyHello(OptValue req);
  // The current settings under one hold of the lock, with the cached
  // container or a new one for `containerID`; main thread, after the
  // identity preflight.
  CommandSettings commandSettings() EXCLUDES(settingsLock_);
  cloud::ZoneID zoneID() const EXCLUDES(settingsLock_);

  // Passes a finished reply through the JSON-safe conversion to the sink.
  void reply(Map message) const;

  Platform& platform() const { return *services_.platform; }
  FileSystem& files() const { return *services_.files; }
  TaskPool& tasks() { return tasks_; }

  const bool protocolOnly_;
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
