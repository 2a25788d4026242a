// `hello` in cloud mode against the cloud test double: the account-status
// table, replies A to D, and which settings the later stages report.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "support/core_harness.h"

namespace ck {
namespace {

using namespace std::chrono_literals;
using testing::CoreHarness;

const cloud::ZoneID kDefaultZoneID{"Corvantis", cloud::kCurrentUserDefaultName};

cloud::Error networkDown() {
  cloud::Error e = cloud::makeCloudError(cloud::kNetworkUnavailable, "The network is down.");
  e.userInfo.set(cloud::kRetryAfterKey, 5);
  return e;
}

const Map* replyWithReq(const std::vector<Map>& lines, const Value& req) {
  for (const Map& line : lines)
    if (const Value* r = line.find("req"); r && *r == req) return &line;
  return nullptr;
}

TEST(Hello, AccountThatCannotBeUsedSavesNoZone) {
  struct Case {
    int64_t status;
    const char* account;
  };
  const Case cases[] = {
      {0, "notDetermined"}, {2, "restricted"}, {3, "noAccount"}, {4, "temporarilyUnavailable"},
      {5, "unknown"},       {7, "unknown"},    {-1, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    CoreHarness h;
    h.cloud.script().accountStatus = c.status;
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              (Map{{"req", 1}, {"ok", false}, {"account", c.account}, {"zoneReady", false}}));
    EXPECT_EQ(h.sink.settle().size(), 1u);
    EXPECT_TRUE(h.cloud.log().zonesSaved.empty());
  }
}

TEST(Hello, FailedStatusRequestGivesReplyA) {
  cloud::Error foreign{"NSPOSIXErrorDomain", 60, "Operation timed out", {}};
  struct Case {
    const char* name;
    cloud::Error error;
    int64_t status;
    Map expected;
  };
  const Case cases[] = {
      {"cloud error with retry hint", networkDown(), 0,
       Map{{"error", "network-unavailable"},
           {"message", "The network is down."},
           {"retryAfterSeconds", 5.0},
           {"detail", "CKRetryAfter=5"},
           {"req", 1},
           {"ok", false},
           {"account", "unavailableWithError"}}},
      {"an error that also delivers status 1", networkDown(), 1,
       Map{{"error", "network-unavailable"},
           {"message", "The network is down."},
           {"retryAfterSeconds", 5.0},
           {"detail", "CKRetryAfter=5"},
           {"req", 1},
           {"ok", false},
           {"account", "unavailableWithError"}}},
      {"error of another domain", foreign, 1,
       Map{{"error", "non-cloudkit-60"},
           {"message", "Operation timed out"},
           {"req", 1},
           {"ok", false},
           {"account", "unavailableWithError"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHarness h;
    h.cloud.script().accountStatus = c.status;
    h.cloud.script().accountError = c.error;
    h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
    EXPECT_EQ(h.sink.settle().size(), 1u);
    EXPECT_TRUE(h.cloud.log().zonesSaved.empty());
  }
}

TEST(Hello, AvailableAccountSavesTheZoneAndGivesReplyC) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Map{{"req", 1},
                           {"ok", true},
                           {"account", "available"},
                           {"zoneReady", true},
                           {"container", "iCloud.test.container"},
                           {"zone", "Corvantis"}}));
  auto log = h.cloud.log();
  EXPECT_EQ(log.containersCreated, std::vector<std::string>{"iCloud.test.container"});
  EXPECT_EQ(log.zonesSaved, std::vector<cloud::ZoneID>{kDefaultZoneID});
}

TEST(Hello, FailedZoneSaveGivesReplyD) {
  CoreHarness h;
  h.cloud.script().saveZoneError = networkDown();
  h.core->handle(Map{{"cmd", "hello"}, {"req", "a"}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (Map{{"error", "network-unavailable"},
                           {"message", "The network is down."},
                           {"retryAfterSeconds", 5.0},
                           {"detail", "CKRetryAfter=5"},
                           {"req", "a"},
                           {"ok", false},
                           {"account", "available"},
                           {"zoneReady", false}}));
}

TEST(Hello, SaveWithNeitherZoneNorErrorIsAnInternalError) {
  CoreHarness h;
  h.cloud.script().zoneCallsReturnNothing = true;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  auto lines = h.sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  const Map& r = lines[0];
  EXPECT_EQ(r.find("error")->asString(), "internal-error");
  EXPECT_TRUE(r.find("message")->isString());
  EXPECT_EQ(*r.find("ok"), Value(false));
  EXPECT_EQ(*r.find("account"), Value("available"));
  EXPECT_EQ(*r.find("zoneReady"), Value(false));
}

TEST(Hello, RepliesEchoReqOrLeaveItOut) {
  struct Case {
    const char* name;
    OptValue req;
  };
  const Case cases[] = {{"absent", std::nullopt},
                        {"null", Value(nullptr)},
                        {"object", Value(Map{{"k", List{1, 2}}})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int64_t status : {cloud::kAvailable, cloud::kNoAccount}) {
      CoreHarness h;
      h.cloud.script().accountStatus = status;
      Map request{{"cmd", "hello"}};
      if (c.req) request.set("req", *c.req);
      h.core->handle(std::move(request));
      auto lines = h.sink.waitFor(1);
      ASSERT_EQ(lines.size(), 1u);
      const Value* req = lines[0].find("req");
      ASSERT_EQ(req != nullptr, c.req.has_value());
      if (req) {
        EXPECT_EQ(*req, *c.req);
      }
    }
  }
}

TEST(Hello, RepeatedHelloReusesTheContainerAndSavesAgain) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  h.core->handle(Map{{"cmd", "hello"}, {"req", 2}});
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  for (int req : {1, 2}) {
    const Map* r = replyWithReq(lines, req);
    ASSERT_NE(r, nullptr) << req;
    EXPECT_EQ(*r->find("ok"), Value(true));
    EXPECT_EQ(*r->find("zoneReady"), Value(true));
  }
  auto log = h.cloud.log();
  EXPECT_EQ(log.containersCreated.size(), 1u);
  EXPECT_EQ(log.accountStatusCalls, 2);
  EXPECT_EQ(log.zonesSaved.size(), 2u);
}

TEST(Hello, ContainerChangeMakesANewContainer) {
  CoreHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  ASSERT_EQ(h.sink.waitFor(1).size(), 1u);
  h.core->handle(Map{{"cmd", "hello"}, {"req", 2}, {"container", "iCloud.other"}});
  auto lines = h.sink.waitFor(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(*lines[1].find("container"), Value("iCloud.other"));
  EXPECT_EQ(h.cloud.log().containersCreated,
            (std::vector<std::string>{"iCloud.test.container", "iCloud.other"}));
}

// A request that changes container and zone, and is otherwise answered at once.
Map moveElsewhere() {
  return Map{{"cmd", "none"}, {"req", 99}, {"container", "iCloud.later"}, {"zone", "Later"}};
}

TEST(Hello, TaskUsesTheSettingsOfWhenItRuns) {
  CoreHarness h;
  h.cloud.holdOperations();
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});  // status now waits
  h.core->handle(moveElsewhere());
  h.cloud.releaseOperations();
  auto lines = h.sink.waitFor(2);
  const Map* hello = replyWithReq(lines, 1);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(*hello->find("container"), Value("iCloud.later"));
  EXPECT_EQ(*hello->find("zone"), Value("Later"));
  auto log = h.cloud.log();
  EXPECT_EQ(log.zonesSaved,
            (std::vector<cloud::ZoneID>{{"Later", cloud::kCurrentUserDefaultName}}));
  // The status went to the container of the request; the task's save to the new one.
  EXPECT_EQ(log.containersCreated,
            (std::vector<std::string>{"iCloud.test.container", "iCloud.later"}));
}

// Forwards to the double, but holds its operations the moment a zone save is
// issued and tells the test, which can then change settings before the save completes.
class SaveGate final : public cloud::CloudService {
 public:
  explicit SaveGate(cloud::FakeCloud& inner) : inner_(inner) {}

  std::shared_ptr<cloud::Container> containerWithIdentifier(const std::string& id) override {
    return std::make_shared<GatedContainer>(*this, inner_.containerWithIdentifier(id));
  }

  bool waitForSave() { return saveIssued_.get_future().wait_for(10s) == std::future_status::ready; }

 private:
  class GatedDatabase final : public cloud::Database {
   public:
    GatedDatabase(SaveGate& gate, std::shared_ptr<cloud::Database> inner)
        : gate_(gate), inner_(std::move(inner)) {}
    void saveZone(const cloud::ZoneID& zone, cloud::ZoneCompletion done) override {
      gate_.inner_.holdOperations();
      inner_->saveZone(zone, std::move(done));
      gate_.saveIssued_.set_value();
    }
    void deleteZone(const cloud::ZoneID& zone, cloud::ZoneCompletion done) override {
      inner_->deleteZone(zone, std::move(done));
    }
    void add(std::shared_ptr<cloud::FetchZoneChangesOperation> op) override { inner_->add(op); }
    void add(std::shared_ptr<cloud::ModifyRecordsOperation> op) override { inner_->add(op); }

   private:
    SaveGate& gate_;
    std::shared_ptr<cloud::Database> inner_;
  };

  class GatedContainer final : public cloud::Container {
   public:
    GatedContainer(SaveGate& gate, std::shared_ptr<cloud::Container> inner)
        : gate_(gate), inner_(std::move(inner)) {}
    const std::string& identifier() const override { return inner_->identifier(); }
    void accountStatus(std::function<void(int64_t, std::optional<cloud::Error>)> done) override {
      inner_->accountStatus(std::move(done));
    }
    std::shared_ptr<cloud::Database> privateCloudDatabase() override {
      return std::make_shared<GatedDatabase>(gate_, inner_->privateCloudDatabase());
    }

   private:
    SaveGate& gate_;
    std::shared_ptr<cloud::Container> inner_;
  };

  cloud::FakeCloud& inner_;
  std::promise<void> saveIssued_;
};

struct GatedHarness {
  GatedHarness() {
    core = std::make_unique<CloudKitCore>("iCloud.test.container", CloudKitCore::kDefaultZone,
                                          state.path(), false, CoreServices{&gate, &platform});
    core->onLine = sink.sink();
  }
  ~GatedHarness() {
    cloud.releaseOperations();
    sink.settle(20ms);
  }

  cloud::FakeCloud cloud;
  SaveGate gate{cloud};
  testing::FakePlatform platform;
  testing::TempDir state;
  testing::CaptureSink sink;
  std::unique_ptr<CloudKitCore> core;
};

TEST(Hello, ReplyCReportsTheSettingsWhenTheSaveCompletes) {
  GatedHarness h;
  h.core->handle(Map{{"cmd", "hello"}, {"req", 1}});
  ASSERT_TRUE(h.gate.waitForSave());
  h.core->handle(moveElsewhere());
  h.cloud.releaseOperations();
  auto lines = h.sink.waitFor(2);
  const Map* hello = replyWithReq(lines, 1);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(*hello->find("ok"), Value(true));
  EXPECT_EQ(*hello->find("container"), Value("iCloud.later"));
  EXPECT_EQ(*hello->find("zone"), Value("Later"));
  // The zone saved is the one named before the change.
  EXPECT_EQ(h.cloud.log().zonesSaved, std::vector<cloud::ZoneID>{kDefaultZoneID});
}

}  // namespace
}  // namespace ck
