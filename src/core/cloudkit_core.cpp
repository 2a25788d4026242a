#include "core/cloudkit_core.h"

#include "base/environment_names.h"
#include "base/file_io.h"
#include "base/json_safe.h"
#include "base/user_data_directory.h"
#include "core/reply_envelope.h"

namespace ck {
namespace {

constexpr size_t kWorkerThreads = 4;

std::string resolveStateDir(std::string dir, Platform& platform) {
  if (!dir.empty()) return dir;
  return userDataDirectory(platform).path;
}

// A string request value, or the named environment variable when the request
// holds no string there.
std::optional<std::string> stringOrEnv(const Map& request, const char* key, Platform& platform,
                                       const char* variable) {
  if (const Value* v = request.find(key); v && v->isString()) return v->asString();
  if (variable != nullptr) return platform.environment(variable);
  return std::nullopt;
}

bool readFlag(const Map& request, const char* key) {
  const Value* v = request.find(key);
  return v != nullptr && v->isTrueFlag();
}

std::optional<ListOfMaps> readListOfMaps(Map& request, const char* key) {
  Value* v = request.find(key);
  if (v == nullptr || !v->isList()) return std::nullopt;
  for (const Value& element : v->asList())
    if (!element.isMap()) return std::nullopt;
  ListOfMaps out;
  out.reserve(v->asList().size());
  // The request is not needed afterwards: move the (possibly large) items out.
  for (Value& element : v->asList()) out.push_back(std::move(element.asMap()));
  return out;
}

std::optional<ListOfStrings> readListOfStrings(const Map& request, const char* key) {
  const Value* v = request.find(key);
  if (v == nullptr || !v->isList()) return std::nullopt;
  ListOfStrings out;
  out.reserve(v->asList().size());
  for (const Value& element : v->asList()) {
    if (!element.isString()) return std::nullopt;
    out.push_back(element.asString());
  }
  return out;
}

}  // namespace

CloudKitCore::CloudKitCore(std::string container, std::string zone, std::string stateDir,
                           CoreMode mode, CoreServices services)
    : protocolOnly_(mode == CoreMode::kProtocolOnly),
      services_(services),
      containerID_(std::move(container)),
      zoneName_(std::move(zone)),
      stateDir_(resolveStateDir(std::move(stateDir), *services.platform)),
      zoneID_{zoneName_, cloud::kCurrentUserDefaultName},
      tasks_(kWorkerThreads, *services.threadStarter) {
  createDirectories(files(), stateDir_);
}

CloudKitCore::~CloudKitCore() = default;

std::string CloudKitCore::containerID() const {
  MutexLock lock(settingsLock_);
  return containerID_;
}

std::string CloudKitCore::zoneName() const {
  MutexLock lock(settingsLock_);
  return zoneName_;
}

cloud::ZoneID CloudKitCore::zoneID() const {
  MutexLock lock(settingsLock_);
  return zoneID_;
}

void CloudKitCore::replaceContainerID(const std::string& id) {
  if (id == containerID_) return;
  containerID_ = id;
  lazyContainer_.reset();
}

void CloudKitCore::replaceZoneName(const std::string& name) {
  if (name == zoneName_) return;
  zoneName_ = name;
  zoneID_ = cloud::ZoneID{name, cloud::kCurrentUserDefaultName};
}

bool CloudKitCore::replaceStateDir(const std::string& dir) {
  if (dir == stateDir_) return false;
  stateDir_ = dir;
  return true;
}

CommandSettings CloudKitCore::commandSettings() {
  MutexLock lock(settingsLock_);
  if (!lazyContainer_) lazyContainer_ = services_.cloud->containerWithIdentifier(containerID_);
  return CommandSettings{lazyContainer_, containerID_, zoneID_, stateDir_};
}

void CloudKitCore::reply(Map message) const {
  if (onLine) onLine(jsonSafeDict(std::move(message)));
}

// All three under one hold of the lock, so that a completion reading the
// settings sees either none or all of one request's overrides.
void CloudKitCore::applyOverrides(const Map& request) {
  Platform& p = platform();
  auto container = stringOrEnv(request, "container", p, kContainerVariable);
  auto zone = stringOrEnv(request, "zone", p, nullptr);
  auto stateDir = stringOrEnv(request, "stateDir", p, kStateDirVariable);
  bool newStateDir = false;
  {
    MutexLock lock(settingsLock_);
    if (container && !container->empty()) replaceContainerID(*container);
    if (zone && !zone->empty()) replaceZoneName(*zone);
    if (stateDir && !stateDir->empty()) newStateDir = replaceStateDir(*stateDir);
  }
  // Outside the lock: file system work must not hold up the other threads.
  if (newStateDir) createDirectories(files(), *stateDir);
}

void CloudKitCore::handle(Map request) {
  OptValue req;
  if (Value* r = request.find("req")) req = std::move(*r);
  applyOverrides(request);
  const Value* cmd = request.find("cmd");
  route(cmd != nullptr && cmd->isString() ? cmd->asString() : std::string(), std::move(req),
        request);
}

void CloudKitCore::route(const std::string& cmd, OptValue req, Map& request) {
  if (cmd == "hello") {
    handleHello(std::move(req));
  } else if (cmd == "pull") {
    handlePull(std::move(req),
               readFlag(request, "dropToken") ? StoredTokenUse::kDropFirst : StoredTokenUse::kKeep);
  } else if (cmd == "push") {
    auto deletes = readListOfStrings(request, "delete");
    auto notes = readListOfMaps(request, "notes");
    auto docs = readListOfMaps(request, "docs");
    handlePush(std::move(req), std::move(notes), std::move(docs), std::move(deletes));
  } else if (cmd == "reset") {
    handleReset(std::move(req), readFlag(request, "confirm") ? ResetConfirmation::kGiven
                                                             : ResetConfirmation::kMissing);
  } else {
    reply(failureReply(std::move(req), "unknown-cmd"));
  }
}

void CloudKitCore::sendProtocolOnlyHello(OptValue req) {
  // Moved, not copied: a host may send a long req.
  Map r = replyFor(std::move(req));
  r.set("ok", true);
  r.set("account", "protocolOnly");
  r.set("zoneReady", false);
  r.set("container", containerID());
  r.set("zone", zoneName());
  r.set("protocolOnly", true);
  reply(std::move(r));
}

}  // namespace ck
