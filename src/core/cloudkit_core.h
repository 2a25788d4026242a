// The sync core: settings, reply sink, the routing of requests to commands,
// and the command handlers (each defined in the file of its own folder).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_system.h"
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

  std::string containerID() const;
  std::string zoneName() const;

  // The reply sink; set once before the first request.
  std::function<void(Map)> onLine;

  // Change-token file of the current container, zone and state directory.
  std::string tokenFileURL() const;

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

  void applyOverrides(const Map& request);
  // Setting changes; the caller holds settingsLock_.
  void replaceContainerID(const std::string& id);
  void replaceZoneName(const std::string& name);
  bool replaceStateDir(const std::string& dir);  // true when it changed
  void route(const std::string& cmd, OptValue req, Map& request);
  void sendProtocolOnlyHello(OptValue req);
  // The current settings under one hold of the lock, with the cached
  // container or a new one for `containerID`; main thread, after the
  // identity preflight.
  CommandSettings commandSettings();
  cloud::ZoneID zoneID() const;

  // Passes a finished reply through the JSON-safe conversion to the sink.
  void reply(Map message) const;

  Platform& platform() const { return *services_.platform; }
  FileSystem& files() const { return *services_.files; }
  TaskPool& tasks() { return tasks_; }

  const bool protocolOnly_;
  const CoreServices services_;

  // Guards the changeable settings below.
  mutable std::mutex settingsLock_;
  std::string containerID_;
  std::string zoneName_;
  std::string stateDir_;
  cloud::ZoneID zoneID_;
  std::shared_ptr<cloud::Container> lazyContainer_;

  TaskPool tasks_;
};

}  // namespace ck
