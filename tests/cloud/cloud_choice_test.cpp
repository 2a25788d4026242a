// Which backend the settings pick, and that settings which cannot work give
// a service answering every operation with why, never one that half starts.
#include "cloud/cloud_choice.h"

#include <gtest/gtest.h>

#include <future>

#include "cloud/await.h"
#include "cloud/fake_cloud.h"

namespace ck::cloud {
namespace {

using web::CloudBackend;
using web::WebSettings;

// Records which maker ran and what the web one was given.
struct MakerLog {
  int localMade = 0;
  std::optional<web::WebCloudOptions> webOptions;

  // The makers are listed local first, then web. Both capture this, so the log must outlive them.
  CloudBackendMakers makers() {
    return {[this] {
              ++localMade;
              return std::make_unique<FakeCloud>();
            },
            [this](web::WebCloudOptions options) {
              // Keeping the options serves two checks: that the web maker ran at all, and what it
              // was given.
              webOptions = std::move(options);
              return std::make_unique<FakeCloud>();
            }};
  }
};

WebSettings settingsOf(CloudBackend backend, std::string apiToken,
                       std::vector<web::SettingProblem> problems = {}) {
  WebSettings s;
  s.backend = backend;
  s.apiToken = std::move(apiToken);
  s.problems = std::move(problems);
  return s;
}

// A problem is a variable's name and the rest of a sentence about it. The message joins them with
// a space, as in "CORVANTIS_ICLOUD_BACKEND must be local or web".
const web::SettingProblem kBadPort{"CORVANTIS_ICLOUD_WEB_SIGNIN_PORT", "must be a port"};
const web::SettingProblem kBadBackend{"CORVANTIS_ICLOUD_BACKEND", "must be local or web"};
const web::SettingProblem kBadEnvironment{"CORVANTIS_ICLOUD_WEB_ENVIRONMENT", "must be one"};

// A problem with the backend variable makes the settings unusable even though the backend field
// says local, while a problem with a web variable counts only when web is chosen.
TEST(CloudChoice, SettingsPickTheBackendOrTheErrorEveryOperationAnswers) {
  enum Outcome { kLocal, kWeb, kUnusable };
  struct Case {
    const char* what;
    WebSettings settings;
    Outcome outcome;
    std::vector<std::string> inMessage;
  };
  const Case cases[] = {
      {"local", settingsOf(CloudBackend::kLocal, ""), kLocal, {}},
      {"local ignores the web backend's variables",
       settingsOf(CloudBackend::kLocal, "", {kBadPort}),
       kLocal,
       {}},
      {"an unusable backend variable",
       settingsOf(CloudBackend::kLocal, "", {kBadBackend}),
       kUnusable,
       {"CORVANTIS_ICLOUD_BACKEND must be local or web"}},
      {"web", settingsOf(CloudBackend::kWeb, "k"), kWeb, {}},
      {"web without an API token",
       settingsOf(CloudBackend::kWeb, ""),
       kUnusable,
       {"no API token", "CORVANTIS_ICLOUD_WEB_API_TOKEN"}},
      {"web with every problem named",
       settingsOf(CloudBackend::kWeb, "k", {kBadEnvironment, kBadPort}),
       kUnusable,
       {"CORVANTIS_ICLOUD_WEB_ENVIRONMENT must be one",
        "CORVANTIS_ICLOUD_WEB_SIGNIN_PORT must be"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakerLog log;
    // There is a service to call in every case, including the unusable ones.
    auto service = chooseCloudService(c.settings, {"/state", "/tmp/x"}, log.makers());
    ASSERT_TRUE(service);
    // For unusable settings both lines expect nothing: neither maker may run, so no backend is
    // started and then abandoned.
    EXPECT_EQ(log.localMade, c.outcome == kLocal ? 1 : 0);
    EXPECT_EQ(log.webOptions.has_value(), c.outcome == kWeb);
    // The error is also asked for directly, so that function and the choice of backend must agree
    // on which settings are unusable.
    auto error = cloudSettingsError(c.settings);
    EXPECT_EQ(error.has_value(), c.outcome == kUnusable);
    if (!error) continue;
    EXPECT_EQ(error->domain, kErrorDomain);
    EXPECT_EQ(error->code, kBadContainer);
    // Several parts mean that the one message has to name each problem, not just the first.
    for (const std::string& part : c.inMessage)
      EXPECT_NE(error->localizedDescription.find(part), std::string::npos)
          << error->localizedDescription;
  }
}

TEST(CloudChoice, WebBackendGetsTheSettingsAndBothDirectories) {
  MakerLog log;
  WebSettings settings = settingsOf(CloudBackend::kWeb, "api");
  settings.serviceURL = "http://127.0.0.1:9";
  settings.startingAuthToken = "start";
  // The returned service is not needed, since the options are recorded when the maker runs. The
  // two directories differ, so a mix-up between them would show.
  chooseCloudService(settings, {"/state", "/tmp/x"}, log.makers());
  ASSERT_TRUE(log.webOptions);
  EXPECT_EQ(log.webOptions->stateDirectory, "/state");
  EXPECT_EQ(log.webOptions->temporaryDirectory, "/tmp/x");
  EXPECT_EQ(log.webOptions->settings.apiToken, "api");
  EXPECT_EQ(log.webOptions->settings.serviceURL, "http://127.0.0.1:9");
  EXPECT_EQ(log.webOptions->settings.startingAuthToken, "start");
  EXPECT_EQ(log.webOptions->client, nullptr);
}

bool isTheError(const std::optional<Error>& e) { return e && e->isCloud(kBadContainer); }

TEST(CloudChoice, UnusableServiceAnswersEveryOperationWithItsError) {
  MakerLog log;
  // The directories can stay empty because neither maker runs for these settings.
  auto service = chooseCloudService(settingsOf(CloudBackend::kWeb, ""), {}, log.makers());
  auto container = service->containerWithIdentifier("iCloud.x");
  EXPECT_EQ(container->identifier(), "iCloud.x");

  std::promise<std::pair<int64_t, std::optional<Error>>> status;
  // The callbacks in this test capture locals by reference. That holds because the test waits for
  // each result before those locals go out of scope.
  container->accountStatus([&](int64_t s, std::optional<Error> e) { status.set_value({s, e}); });
  auto [code, statusError] = status.get_future().get();
  EXPECT_TRUE(isTheError(statusError));

  auto db = container->privateCloudDatabase();
  ZoneID zone{"Notes", kCurrentUserDefaultName};
  EXPECT_TRUE(isTheError(awaitSaveZone(*db, zone).failure));
  EXPECT_TRUE(isTheError(awaitDeleteZone(*db, zone).failure));

  auto fetch = std::make_shared<FetchZoneChangesOperation>();
  fetch->zoneID = zone;
  std::optional<Error> zoneError;
  std::promise<std::optional<Error>> fetchDone;
  // Written in the zone callback and read only after the final one has set fetchDone, so the
  // promise puts the write before the read.
  fetch->recordZoneFetchResult = [&](const ZoneID&, Result<ZoneFetchSuccess> r) {
    if (auto* e = std::get_if<Error>(&r)) zoneError = *e;
  };
  fetch->fetchRecordZoneChangesResult = [&](std::optional<Error> e) { fetchDone.set_value(e); };
  db->add(fetch);
  auto fetchFinal = fetchDone.get_future().get();
  // The settings error appears where the cause belongs, in the zone result, and the final callback
  // reports a partial failure, the same shape as a fetch from a missing zone in the local store.
  EXPECT_TRUE(isTheError(zoneError));
  ASSERT_TRUE(fetchFinal);
  EXPECT_TRUE(fetchFinal->isCloud(kPartialFailure));

  // This modify names no records, so there is no item to carry the error and the final result has
  // to give it directly.
  auto modify = std::make_shared<ModifyRecordsOperation>();
  std::promise<std::optional<Error>> modifyDone;
  modify->modifyRecordsResult = [&](std::optional<Error> e) { modifyDone.set_value(e); };
  db->add(modify);
  EXPECT_TRUE(isTheError(modifyDone.get_future().get()));
}

}  // namespace
}  // namespace ck::cloud
