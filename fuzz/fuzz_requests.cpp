// Feeds arbitrary bytes, as standard input would bring them, through the line
// reader, the request parsing and the dispatcher: once to a core in
// protocol-only mode and once to a core in cloud mode over the test double.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/json_parse.h"
#include "cloud/fake_cloud.h"
#include "core/cloudkit_core.h"
#include "host/command_table.h"
#include "host/line_reader.h"
#include "host/line_writer.h"
#include "host/request_reader.h"
#include "push/spill_registry.h"

namespace {

class FuzzPlatform final : public ck::Platform {
 public:
  explicit FuzzPlatform(std::string dir) : dir_(std::move(dir)) {}
  ck::BundleIdentity bundleIdentity() override { return {"app.fuzz", true}; }
  ck::SigningState signingHasICloudService() override { return {}; }
  std::optional<std::string> applicationSupportDirectory() override { return dir_; }
  std::string temporaryDirectory() override { return dir_; }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }

 private:
  std::string dir_;
};

struct World {
  World() : dir(makeDir()), platform(dir), devNull(::open("/dev/null", O_WRONLY)), writer(devNull) {
    for (ck::CoreMode mode : {ck::CoreMode::kProtocolOnly, ck::CoreMode::kCloud}) {
      auto* core = new ck::CloudKitCore(
          "iCloud.fuzz", "Corvantis", dir + "/state", mode, ck::commandTable(spills, "local"),
          ck::CoreServices{&cloud, &platform, &ck::systemThreadStarter()});
      core->onLine = [this](ck::Map m) { writer.emitLine(m); };
      cores.push_back(core);
    }
  }
  // Under TMPDIR, which scripts/fuzz points at a scratch directory it removes.
  static std::string makeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ck-fuzz-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  std::string dir;
  FuzzPlatform platform;
  ck::cloud::FakeCloud cloud;
  ck::SpillRegistry spills;
  int devNull;
  ck::LineWriter writer;
  std::vector<ck::CloudKitCore*> cores;  // live for the whole run: callbacks may still arrive
};

World& world() {
  static World* w = new World;
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  int fd = ::memfd_create("stdin", 0);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  ::lseek(fd, 0, SEEK_SET);
  ck::LineReader reader(fd);
  ck::JsonObjectParser parser;
  std::string line;
  while (reader.next(line)) {
    ck::ParsedLine parsed = ck::parseRequestLine(line, parser);
    if (parsed.badJson) w.writer.emitLine(ck::badJsonReply());
    if (!parsed.message) continue;
    // A fuzzed state directory could create directories anywhere on this machine.
    parsed.message->erase("stateDir");
    for (auto* core : w.cores) core->handle(*parsed.message);
  }
  ::close(fd);
  return 0;
}
