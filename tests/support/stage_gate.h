// A cloud service that forwards to the test double and, the first time one
// chosen call is issued, holds the double's operations and tells the test.
// The test can then change the core's settings between two stages of a
// command before it lets the operations go. Every zone call is noted with the
// container it went to.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "cloud/fake_cloud.h"
#include "core/cloudkit_core.h"
#include "support/core_harness.h"

namespace ck::testing {

enum class GatedCall { kAccountStatus, kDeleteZone, kSaveZone };

class StageGate final : public cloud::CloudService {
 public:
  StageGate(cloud::FakeCloud& inner, GatedCall gated) : inner_(inner), gated_(gated) {}

  std::shared_ptr<cloud::Container> containerWithIdentifier(const std::string& id) override {
    return std::make_shared<Container>(*this, inner_.containerWithIdentifier(id));
  }

  // True once the gated call has been issued (and is being held).
  bool waitUntilReached() {
    return reached_.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }

  // "delete <container>/<zone>", "save <container>/<zone>", in the order issued.
  std::vector<std::string> zoneCalls() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return zoneCalls_;
  }

 private:
  void arrive(GatedCall call, const std::string& note) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (!note.empty()) zoneCalls_.push_back(note);
      if (call != gated_ || passed_) return;
      passed_ = true;
    }
    inner_.holdOperations();
  }
  void signal(GatedCall call) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (call == gated_ && !signalled_) {
      signalled_ = true;
      reachedPromise_.set_value();
    }
  }

  class Database final : public cloud::Database {
   public:
    Database(StageGate& gate, std::string container, std::shared_ptr<cloud::Database> inner)
        : gate_(gate), container_(std::move(container)), inner_(std::move(inner)) {}
    void saveZone(const cloud::ZoneID& zone, cloud::ZoneCompletion done) override {
      gate_.arrive(GatedCall::kSaveZone, "save " + container_ + "/" + zone.zoneName);
      inner_->saveZone(zone, std::move(done));
      gate_.signal(GatedCall::kSaveZone);
    }
    void deleteZone(const cloud::ZoneID& zone, cloud::ZoneCompletion done) override {
      gate_.arrive(GatedCall::kDeleteZone, "delete " + container_ + "/" + zone.zoneName);
      inner_->deleteZone(zone, std::move(done));
      gate_.signal(GatedCall::kDeleteZone);
    }
    void add(std::shared_ptr<cloud::FetchZoneChangesOperation> op) override { inner_->add(op); }
    void add(std::shared_ptr<cloud::ModifyRecordsOperation> op) override { inner_->add(op); }

   private:
    StageGate& gate_;
    std::string container_;
    std::shared_ptr<cloud::Database> inner_;
  };

  class Container final : public cloud::Container {
   public:
    Container(StageGate& gate, std::shared_ptr<cloud::Container> inner)
        : gate_(gate), inner_(std::move(inner)) {}
    const std::string& identifier() const override { return inner_->identifier(); }
    void accountStatus(std::function<void(int64_t, std::optional<cloud::Error>)> done) override {
      gate_.arrive(GatedCall::kAccountStatus, "");
      inner_->accountStatus(std::move(done));
      gate_.signal(GatedCall::kAccountStatus);
    }
    std::shared_ptr<cloud::Database> privateCloudDatabase() override {
      return std::make_shared<Database>(gate_, identifier(), inner_->privateCloudDatabase());
    }

   private:
    StageGate& gate_;
    std::shared_ptr<cloud::Container> inner_;
  };

  cloud::FakeCloud& inner_;
  const GatedCall gated_;
  mutable Mutex mutex_;
  std::vector<std::string> zoneCalls_ GUARDED_BY(mutex_);
  bool passed_ GUARDED_BY(mutex_) = false;
  bool signalled_ GUARDED_BY(mutex_) = false;
  std::promise<void> reachedPromise_ GUARDED_BY(mutex_);
  std::shared_future<void> reached_ = reachedPromise_.get_future().share();
};

// A core whose cloud calls pass through a StageGate.
struct GatedCoreHarness : CoreHarness {
  explicit GatedCoreHarness(GatedCall gated) : CoreHarness(CoreStartedLater{}), gate(cloud, gated) {
    startCore(gate, CoreMode::kCloud, "iCloud.test.container", systemThreadStarter());
  }
  // Before the gate goes: the core's workers may still call through it.
  ~GatedCoreHarness() { stopCore(); }

  StageGate gate;
};

}  // namespace ck::testing
