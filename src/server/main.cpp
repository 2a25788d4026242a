// local-cloud-server: the local cloud store served over HTTP in the web
// services wire protocol, so that the web backend can be built and tested
// on machines without the service, and hosts can work offline.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/platform.h"
#include "base/termination_signals.h"
#include "server/local_cloud_server.h"

using namespace ck::server;

namespace {

// Lets the signal watcher stop the server only while it is still being
// served, so that the server is never destroyed under a stop() in progress.
class StopGuard {
 public:
  explicit StopGuard(LocalCloudServer& server) : server_(server) {}
  void stop() {
    ck::MutexLock lock(mutex_);
    if (!ended_) server_.stop();
  }
  void end() {
    ck::MutexLock lock(mutex_);
    ended_ = true;
  }

 private:
  LocalCloudServer& server_;
  ck::Mutex mutex_;
  bool ended_ GUARDED_BY(mutex_) = false;
};

int serve(ServerOptions options) {
  bool madeApiToken = !options.apiToken;
  bool madeSignInCode = !options.signInCode;
  LocalCloudServer server(std::move(options));
  if (auto error = server.start()) {
    std::fprintf(stderr, "local-cloud-server: %s\n", error->c_str());
    return 1;
  }
  // The address first, so that a script that started us on port 0 finds it.
  std::printf("%s\n", server.baseURL().c_str());
  if (madeApiToken) std::printf("API token: %s\n", server.apiToken().c_str());
  if (madeSignInCode) std::printf("sign-in code: %s\n", server.signInCode().c_str());
  std::fflush(stdout);
  // Outlives the watcher's use of it: the process ends without joining it.
  static StopGuard* guard = new StopGuard(server);
  ck::watchTerminationSignals([] { guard->stop(); });
  server.serve();
  guard->end();
  return 0;
}

// Every answer of a page of records is half a megabyte of fresh text. Left to
// the defaults, each such block is mapped and unmapped again, and every
// answer pays its page faults; a server keeps its freed memory instead.
void keepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  ck::blockTerminationSignals();
  // A client that hangs up mid-answer must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  keepFreedMemory();
  ParsedOptions parsed =
      parseServerOptions(std::vector<std::string>(argv + 1, argv + argc), ck::systemPlatform());
  if (std::holds_alternative<UsageRequested>(parsed)) {
    std::fputs(serverUsage(), stdout);
    return 0;
  }
  if (const auto* error = std::get_if<OptionsError>(&parsed)) {
    std::fprintf(stderr, "local-cloud-server: %s\n%s", error->message.c_str(), serverUsage());
    return 2;
  }
  return serve(std::get<ServerOptions>(std::move(parsed)));
}
