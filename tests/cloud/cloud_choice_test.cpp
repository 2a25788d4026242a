// Which row of a table of backends the settings pick, and that settings which
// cannot work give a service answering every operation with why, never one
// that half starts.
#include "cloud/cloud_choice.h"

#include <gtest/gtest.h>

#include <future>

#include "base/environment_names.h"
#include "cloud/await.h"
#include "cloud/fake_cloud.h"
#include "support/fake_platform.h"

namespace ck::cloud {
namespace {

// A table of backends that records which one was made and with what; the
// second one's settings check fails while `secondUnusable` is set.
struct BackendLog {
  std::vector<std::string> made;
  std::optional<CloudPlaces> places;
  bool secondUnusable = false;

  // The rows' functions hold a pointer to this log, so the log must outlive each use of the table.
  // The names are kept as bare pointers too, which string literals allow.
  std::vector<CloudBackend> table(std::vector<const char*> names) {
    std::vector<CloudBackend> rows;
    for (const char* name : names) {
      CloudBackend row{name, nullptr, [this, name](Platform&, const CloudPlaces& given) {
                         made.push_back(name);
                         places = given;
                         return std::make_unique<FakeCloud>();
                       }};
      // Tested before the row is added, so it holds for the second row alone: the first has no
      // check, and a table of one name has none at all.
      if (rows.size() == 1) {
        row.settingsError = [this](Platform&) -> std::optional<Error> {
          // Read when the check runs, not when the table is built, so a test may set the flag
          // before or after calling table().
          if (!secondUnusable) return std::nullopt;
          return makeCloudError(kBadContainer, "second cannot start");
        };
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

TEST(CloudChoice, TheBackendVariablePicksARowOrTheErrorEveryOperationAnswers) {
  struct Case {
    const char* what;
    std::optional<std::string> variable;
    bool secondUnusable;
    // The rows whose factory ran. Empty goes with a message: a refused choice must not have made a
    // backend on the way.
    std::vector<std::string> made;
    std::optional<std::string> message;
  };
  const std::string unknown =
      "The cloud settings cannot be used: CORVANTIS_ICLOUD_BACKEND must be local or web.";
  const Case cases[] = {
      {"not set: the first row", std::nullopt, false, {"local"}, std::nullopt},
      {"empty counts as not set", "", false, {"local"}, std::nullopt},
      {"first named", "local", false, {"local"}, std::nullopt},
      {"second named", "web", false, {"web"}, std::nullopt},
      // A row without a check starts whatever another backend's settings hold.
      {"first named while the second cannot start", "local", true, {"local"}, std::nullopt},
      {"second whose check fails", "web", true, {}, "second cannot start"},
      {"names match exactly: capitals", "WEB", false, {}, unknown},
      {"names match exactly: a blank", "web ", false, {}, unknown},
      {"unknown name", "native", false, {}, unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackendLog log;
    log.secondUnusable = c.secondUnusable;
    ck::testing::FakePlatform platform;
    // Left unset for nullopt, so that "not set" and "set to nothing" are two different cases here.
    if (c.variable) platform.setEnv(kBackendVariable, *c.variable);
    auto table = log.table({"local", "web"});
    auto service = chooseCloudService(table, platform, {"/state", "/tmp/x"});
    ASSERT_TRUE(service);
    EXPECT_EQ(log.made, c.made);
    // Places are recorded by a factory only, so there is nothing to compare when the choice was
    // refused.
    if (!c.made.empty()) {
      ASSERT_TRUE(log.places);
      EXPECT_EQ(log.places->stateDirectory, "/state");
      EXPECT_EQ(log.places->temporaryDirectory, "/tmp/x");
    }
    if (!c.message) continue;
    // Choosing gives a service even for bad settings; the reason comes out only once an operation
    // is asked for, here saving a zone.
    auto db = service->containerWithIdentifier("iCloud.x")->privateCloudDatabase();
    std::optional<Error> error =
        awaitSaveZone(*db, ZoneID{"Notes", kCurrentUserDefaultName}).failure;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCloud(kBadContainer));
    EXPECT_EQ(error->localizedDescription, *c.message);
  }
}

TEST(CloudChoice, AnUnknownNameListsEveryRow) {
  BackendLog log;
  ck::testing::FakePlatform platform;
  platform.setEnv(kBackendVariable, "x");
  // One name stands alone, and of several the last is joined by "or" and those before it by
  // commas: a, b, c gives "a, b or c".
  for (const auto& [names, expected] :
       std::vector<std::pair<std::vector<const char*>, std::string>>{
           {{"a"}, "must be a"}, {{"a", "b", "c"}, "must be a, b or c"}}) {
    auto table = log.table(names);
    auto picked = pickBackend(table, platform);
    // Null when a row was picked instead, so the assertion below has to come before the pointer is
    // read.
    auto* problem = std::get_if<SettingProblem>(&picked);
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, (SettingProblem{kBackendVariable, expected}));
  }
}

TEST(CloudChoice, SettingProblemsMakeOneErrorNamingEach) {
  EXPECT_EQ(unusableSettings({}), std::nullopt);
  // Each problem becomes its name, a space and its message. Two of them are joined by "; " inside
  // one sentence, so a user sees both at once.
  auto error = unusableSettings({{"A", "must be 1"}, {"B", "must be 2"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kErrorDomain);
  EXPECT_EQ(error->code, kBadContainer);
  EXPECT_EQ(error->localizedDescription,
            "The cloud settings cannot be used: A must be 1; B must be 2.");
}

// Looks at the code alone, as the wording is compared in the table of cases above. A missing error
// counts as false, so an operation that succeeds fails the test.
bool isTheError(const std::optional<Error>& e) { return e && e->isCloud(kBadContainer); }

TEST(CloudChoice, UnusableServiceAnswersEveryOperationWithItsError) {
  BackendLog log;
  ck::testing::FakePlatform platform;
  platform.setEnv(kBackendVariable, "none");
  auto table = log.table({"local", "web"});
  // Empty places will do, since "none" matches neither row and no factory gets to see them.
  auto service = chooseCloudService(table, platform, {});
  auto container = service->containerWithIdentifier("iCloud.x");
  EXPECT_EQ(container->identifier(), "iCloud.x");

  // The promise lets the answer come on whichever thread the service uses. It takes one value
  // only, so a second answer would throw.
  std::promise<std::pair<int64_t, std::optional<Error>>> status;
  container->accountStatus([&](int64_t s, std::optional<Error> e) { status.set_value({s, e}); });
  auto [code, statusError] = status.get_future().get();
  EXPECT_TRUE(isTheError(statusError));

  auto db = container->privateCloudDatabase();
  ZoneID zone{"Notes", kCurrentUserDefaultName};
  EXPECT_TRUE(isTheError(awaitSaveZone(*db, zone).failure));
  EXPECT_TRUE(isTheError(awaitDeleteZone(*db, zone).failure));

  auto fetch = std::make_shared<FetchZoneChangesOperation>();
  fetch->zoneID = zone;
  // Written by the zone's callback and read after the final one has filled the promise, so the
  // zone's result has to come first.
  std::optional<Error> zoneError;
  std::promise<std::optional<Error>> fetchDone;
  fetch->recordZoneFetchResult = [&](const ZoneID&, Result<ZoneFetchSuccess> r) {
    if (auto* e = std::get_if<Error>(&r)) zoneError = *e;
  };
  // Both callbacks are set before the operation is added, so that no answer can be missed.
  fetch->fetchRecordZoneChangesResult = [&](std::optional<Error> e) { fetchDone.set_value(e); };
  db->add(fetch);
  auto fetchFinal = fetchDone.get_future().get();
  EXPECT_TRUE(isTheError(zoneError));
  ASSERT_TRUE(fetchFinal);
  // The cause is told per zone; the operation as a whole ends with a partial failure, not with the
  // settings error itself.
  EXPECT_TRUE(fetchFinal->isCloud(kPartialFailure));

  // Given no records to save or delete, yet it must still fail: having nothing to do does not
  // count as success.
  auto modify = std::make_shared<ModifyRecordsOperation>();
  std::promise<std::optional<Error>> modifyDone;
  modify->modifyRecordsResult = [&](std::optional<Error> e) { modifyDone.set_value(e); };
  db->add(modify);
  EXPECT_TRUE(isTheError(modifyDone.get_future().get()));
  // Checked last, so that it also covers a backend started late, by one of the operations above.
  EXPECT_TRUE(log.made.empty());
}

}  // namespace
}  // namespace ck::cloud
