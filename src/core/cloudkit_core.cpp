#include "core/cloudkit_core.h"

#include <cstring>

#include "base/environment_names.h"
#include "base/file_io.h"
#include "base/json_safe.h"
#include "base/user_data_directory.h"
#include "core/reply_envelope.h"
#include "core/token_file_name.h"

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
  // A string wins even when empty: {"container": ""} hides the environment variable, and
  // applyOverrides then ignores the empty text, so the current container stays.
  if (const Value* v = request.find(key); v && v->isString()) return v->asString();
  if (variable != nullptr) return platform.environment(variable);
  return std::nullopt;
}

}  // namespace

CloudKitCore::CloudKitCore(std::string container, std::string zone, std::string stateDir,
                           CoreMode mode, CommandTable commands, CoreServices services)
    : protocolOnly_(mode == CoreMode::kProtocolOnly),
      commands_(std::move(commands)),
      services_(services),
      containerID_(std::move(container)),
      zoneName_(std::move(zone)),
      stateDir_(resolveStateDir(std::move(stateDir), *services.platform)),
      zoneID_{zoneName_, cloud::kCurrentUserDefaultName},
      tasks_(kWorkerThreads, *services.threadStarter) {
  prepareStateDir(stateDir_);
}

CloudKitCore::~CloudKitCore() = default;

// Returns a copy: a reference would outlive the lock and could be read while another request
// replaces the text.
std::string CloudKitCore::containerID() const {
  MutexLock lock(settingsLock_);
  return containerID_;
}

std::string CloudKitCore::zoneName() const {
  MutexLock lock(settingsLock_);
  return zoneName_;
}

// Called with settingsLock_ held, like the other two replace methods; taking the lock here would
// lock it twice.
void CloudKitCore::replaceContainerID(const std::string& id) {
  // Repeating the current identifier, as a host may do on every request, keeps the container
  // already created.
  if (id == containerID_) return;
  containerID_ = id;
  // The old container belongs to the old identifier; dropping it makes the next commandSettings()
  // create one for the new.
  lazyContainer_.reset();
}

void CloudKitCore::replaceZoneName(const std::string& name) {
  if (name == zoneName_) return;
  zoneName_ = name;
  // Zone name and zone ID change together, so a reader under the lock never sees them disagree.
  zoneID_ = cloud::ZoneID{name, cloud::kCurrentUserDefaultName};
}

// True only when the directory changed, which tells applyOverrides whether it has to be created.
bool CloudKitCore::replaceStateDir(const std::string& dir) {
  if (dir == stateDir_) return false;
  stateDir_ = dir;
  return true;
}

std::string CloudKitCore::tokenFilePath() const {
  MutexLock lock(settingsLock_);
  return ck::tokenFilePath(stateDir_, containerID_, zoneName_);
}

CommandSettings CloudKitCore::settings() {
  MutexLock lock(settingsLock_);
  if (!lazyContainer_) lazyContainer_ = services_.cloud->containerWithIdentifier(containerID_);
  return CommandSettings{lazyContainer_, containerID_, zoneID_, stateDir_};
}

void CloudKitCore::reply(Map message) const {
  // Without an onLine callback the reply is dropped silently.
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
  if (newStateDir) prepareStateDir(*stateDir);
}

void CloudKitCore::prepareStateDir(const std::string& dir) const {
  if (int error = createDirectories(files(), dir)) {
    services_.log->write(LogLevel::kWarn, "state-directory-unusable",
                         {{"path", dir}, {"reason", std::strerror(error)}});
  }
}

void CloudKitCore::handle(Map request) {
  OptValue req;
  if (Value* r = request.find("req")) req = std::move(*r);
  const Value* name = request.find("cmd");
  RequestLog log(*services_.log, req,
                 name && name->isString() ? std::string_view(name->asString()) : "");
  log.started();
  applyOverrides(request);
  const Command* command = commandNamed(name);
  if (command == nullptr) {
    // Names the commands there are, so that a misspelt one is plain to see.
    Map r = failureReply(std::move(req), "unknown-cmd");
    List names;
    for (const Command& known : commands_) names.push_back(known.name);
    r.set("commands", std::move(names));
    conclude(log, std::move(r));
    return;
  }
  // The one place that tells the modes apart.
  const CommandFunction& answer = protocolOnly_ ? command->answerProtocolOnly : command->run;
  answer(*this, CommandRequest{std::move(req), std::move(request), std::move(log)});
}

const Command* CloudKitCore::commandNamed(const Value* name) const {
  if (name == nullptr || !name->isString()) return nullptr;
  for (const Command& command : commands_)
    if (command.name == name->asString()) return &command;
  return nullptr;
}

}  // namespace ck
