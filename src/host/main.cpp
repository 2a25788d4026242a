// Entry point: run a sign-in switch when one is given; else settle the
// configuration, build the one sync core, read requests on a thread of their
// own and serve the main job loop until exit.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/standard_descriptors.h"
#include "base/stderr_log_sink.h"
#include "base/termination_signals.h"
#include "build_config.h"
#include "cloud/backend_table.h"
#include "core/cloudkit_core.h"
#include "host/command_table.h"
#include "host/exit_sequence.h"
#include "host/exit_timer.h"
#include "host/info_switches.h"
#include "host/job_loop.h"
#include "host/line_reader.h"
#include "host/line_writer.h"
#include "host/request_reader.h"
#include "host/sign_in_command.h"
#include "host/startup_config.h"
#include "push/spill_registry.h"
#include "push/spill_sweep.h"

int main(int argc, char** argv) {
  using namespace ck;
  openMissingStandardDescriptors();
  std::vector<std::string> args(argv, argv + argc);
  Platform& platform = systemPlatform();
  if (auto status = runInfoSwitches(args, std::cout, std::cerr)) return *status;
  // Before the signals are blocked: a person at a terminal may press Ctrl-C.
  if (auto status = runSignInSwitches(args, platform)) return *status;
  // Before any thread exists, so that every thread inherits the mask and only
  // the watcher takes these signals.
  blockTerminationSignals();
  // Large requests (tens of megabytes) get memory of their own from the
  // system and give it back when done, so the helper returns to its former size.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // A host that stops reading must not kill the helper mid-push: its replies
  // are dropped instead, and the helper ends as usual when its input ends,
  // removing its spill files on the way out.
  ::signal(SIGPIPE, SIG_IGN);
  StartupConfig config = readStartupConfig(args, platform);
  // Made once, before any other thread, and handed to every part that logs.
  auto* log = new Log(config.logLevel, *new StderrLogSink);
  log->write(LogLevel::kInfo, "helper-started",
             {{"version", CK_VERSION},
              {"backend", config.mode == CoreMode::kProtocolOnly ? "protocolOnly" : config.backend},
              {"log", logLevelName(config.logLevel)}});
  warnOfIgnoredSettings(config, *log);
  FileSystem& files = systemFileSystem();
  sweepDeadSpillFiles(files, platform.temporaryDirectory());

  // These live until the process ends; exit never runs their destructors, so
  // that threads still at work when the process ends touch nothing torn down.
  // Also claims the cloud's downloads, which a killed helper must not leave.
  auto* spills = new SpillRegistry(files);
  // In protocol-only mode the cloud is never called: its settings say nothing.
  const Log& cloudLog = config.mode == CoreMode::kProtocolOnly ? silentLog() : *log;
  auto* cloud =
      cloud::makeDefaultCloudService(platform, config.startStateDir, spills, cloudLog).release();
  auto* core = new CloudKitCore(
      config.argContainer.value_or(CK_DEFAULT_CONTAINER), CloudKitCore::kDefaultZone,
      config.startStateDir, config.mode, commandTable(*spills, config.backend),
      CoreServices{cloud, &platform, &systemThreadStarter(), &files, log});
  auto* writer = new LineWriter(STDOUT_FILENO);
  core->onLine = [writer](Map message) { writer->emitLine(message); };

  auto* mainLoop = new JobLoop;
  auto* exitTimer =
      new ExitTimer(std::chrono::seconds(2), [writer] { return writer->waitingSince(); });
  watchTerminationSignals([exitTimer] { exitTimer->endNow(); });
  std::thread([exitTimer, writer, spills] {
    exitTimer->waitUntilDue();
    runExitSequence({writer, [spills] { spills->removeAll(); }, [] { _exit(0); }});
  }).detach();

  auto* input = new LineReader(STDIN_FILENO);
  RequestReaderParts parts{input,
                           writer,
                           mainLoop,
                           [core](Map request) { core->handle(std::move(request)); },
                           [exitTimer, mainLoop, log] {
                             log->write(LogLevel::kInfo, "input-ended");
                             exitTimer->inputEnded();
                             mainLoop->post([exitTimer] { exitTimer->requestsHandedOn(); });
                           },
                           log};
  std::thread([parts] { runRequestReader(parts); }).detach();
  mainLoop->run();
  return 0;
}
