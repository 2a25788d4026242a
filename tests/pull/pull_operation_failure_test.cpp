// A fetch whose whole operation fails before the zone answers (the service
// unreachable, say) ends in a failed summary, not in one that says ok.
#include <gtest/gtest.h>

#include "base/task_pool.h"
#include "core/cloudkit_core.h"
#include "core/token_file_name.h"
#include "core/token_store.h"
#include "host/command_table.h"
#include "push/spill_registry.h"
#include "support/capture_sink.h"
#include "support/fake_platform.h"
#include "support/json_line.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using testing::obj;

// A cloud whose fetch reports only the operation's final error: no record,
// no zone result.
class ZoneSilentCloud final : public cloud::CloudService,
                              public cloud::Container,
                              public cloud::Database,
                              public std::enable_shared_from_this<ZoneSilentCloud> {
 public:
  explicit ZoneSilentCloud(cloud::Error error) : error_(std::move(error)) {}

  // The one object plays service, container and database, and each accessor hands out a further
  // owner of it. shared_from_this requires that a shared_ptr already owns the object, so it has to
  // be created with make_shared.
  std::shared_ptr<Container> containerWithIdentifier(const std::string&) override {
    return shared_from_this();
  }
  const std::string& identifier() const override { return identifier_; }
  // The completion is dropped, not called, so code that waited for an account status would get no
  // answer from this cloud. The same goes for the zone and modify calls below.
  void accountStatus(std::function<void(int64_t, std::optional<cloud::Error>)>) override {}
  std::shared_ptr<Database> privateCloudDatabase() override { return shared_from_this(); }
  void saveZone(const cloud::ZoneID&, cloud::ZoneCompletion) override {}
  void deleteZone(const cloud::ZoneID&, cloud::ZoneCompletion) override {}
  void add(std::shared_ptr<cloud::ModifyRecordsOperation>) override {}
  void add(std::shared_ptr<cloud::FetchZoneChangesOperation> op) override {
    // The result is reported from the pool's task instead of from inside add. The lambda holds its
    // own reference to the operation and a copy of the error, so neither depends on the caller's
    // variables.
    service_.submit([](const std::exception& e) { ADD_FAILURE() << e.what(); },
                    [op, error = error_] { op->fetchRecordZoneChangesResult(error); });
  }

 private:
  cloud::Error error_;
  std::string identifier_ = "iCloud.test.container";
  TaskPool service_{1};
};

struct SilentRow {
  std::string label;
  cloud::Error error;
  std::string summary;
  // False stands for a token file that must be gone afterwards, which applies to the expired
  // token. An unreachable network says nothing against the token, so there it must stay.
  bool tokenKept;
};

class PullOperationFailure : public ::testing::TestWithParam<SilentRow> {};

TEST_P(PullOperationFailure, IsReportedAsTheZonesFailure) {
  testing::TempDir state;
  testing::FakePlatform platform;
  testing::CaptureSink sink;
  SpillRegistry spills;
  // The core receives a plain pointer from get(), which does not keep the cloud alive. Locals are
  // destroyed in reverse order, so everything the core refers to is declared before it.
  auto cloud = std::make_shared<ZoneSilentCloud>(GetParam().error);
  CloudKitCore core("iCloud.test.container", "Corvantis", state.path(), CoreMode::kCloud,
                    commandTable(spills),
                    CoreServices{cloud.get(), &platform, &systemThreadStarter()});
  // The sink has to be attached before the first request, or the summary would have nowhere to go.
  core.onLine = sink.sink();
  std::string path = tokenFilePath(state.path(), "iCloud.test.container", "Corvantis");
  // The stored token explains "incremental":true in both rows, and it is what the last check finds
  // either kept or removed.
  storeToken(path, cloud::ServerChangeToken{"old"});

  core.handle(obj(R"({"cmd":"pull","req":1})"));
  auto lines = sink.waitFor(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], obj(GetParam().summary));
  // Presence alone is compared. The failed fetch delivers no new token, so a file that is still
  // there can be expected to hold the old one.
  EXPECT_EQ(readStoredToken(path).has_value(), GetParam().tokenKept);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PullOperationFailure,
    ::testing::Values(
        SilentRow{"network_unavailable",
                  cloud::Error{cloud::kErrorDomain, cloud::kNetworkUnavailable, "Offline.", {}},
                  R"({"req":1,"ok":false,"count":0,"hasMore":false,"incremental":true,
                      "error":"network-unavailable","message":"Offline."})",
                  true},
        SilentRow{"expired_token_is_forgotten",
                  cloud::Error{cloud::kErrorDomain, cloud::kChangeTokenExpired, "Expired.", {}},
                  R"({"req":1,"ok":false,"count":0,"hasMore":false,"incremental":true,
                      "error":"change-token-expired","message":"Expired."})",
                  false}),
    [](const auto& row) { return row.param.label; });

}  // namespace
}  // namespace ck
