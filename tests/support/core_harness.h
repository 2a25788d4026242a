// A CloudKitCore wired to the cloud test double, a fake platform and a
// capturing sink, with a state directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cloud/fake_cloud.h"
#include "core/cloudkit_core.h"
#include "host/command_table.h"
#include "push/spill_registry.h"
#include "support/capture_sink.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace ck::testing {

struct CoreHarness {
  explicit CoreHarness(CoreMode mode = CoreMode::kCloud,
                       std::string container = "iCloud.test.container",
                       ThreadStarter& taskThreads = systemThreadStarter()) {
    startCore(cloud, mode, container, taskThreads);
  }
  ~CoreHarness() { stopCore(); }

 protected:
  // For a harness that puts a service of its own in front of the double.
  struct CoreStartedLater {};
  explicit CoreHarness(CoreStartedLater) {}

  void startCore(cloud::CloudService& service, CoreMode mode, const std::string& container,
                 ThreadStarter& taskThreads) {
    platform.tmpDir = tmp.path();
    core = std::make_unique<CloudKitCore>(container, CloudKitCore::kDefaultZone, state.path(), mode,
                                          commandTable(spills),
                                          CoreServices{&service, &platform, &taskThreads});
    core->onLine = sink.sink();
  }
  // Lets in-flight work finish before tearing down, so that no callback
  // outlives the core or the sink it reports to; a second call does nothing.
  void stopCore() {
    cloud.releaseOperations();
    cloud.drain();
    core.reset();  // joins the core's workers, whose tasks may still call the cloud
    cloud.drain();
  }

 public:
  cloud::FakeCloud cloud;
  FakePlatform platform;
  TempDir state;
  TempDir tmp;
  CaptureSink sink;
  SpillRegistry spills;
  std::unique_ptr<CloudKitCore> core;
};

// The one reply of a request, after a grace period in which no second may come.
inline Map onlyReply(CoreHarness& h) {
  h.sink.waitFor(1);
  auto lines = h.sink.settle();
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? Map{} : lines[0];
}

}  // namespace ck::testing
