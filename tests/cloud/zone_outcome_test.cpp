// How a zone save or delete completion becomes success or failure: a returned
// zone is success whatever error comes with it; neither is an internal error.
#include <gtest/gtest.h>

#include "cloud/await.h"
#include "support/case_name.h"

namespace ck::cloud {
namespace {

// Answers every zone call at once with a fixed (zone, error) pair.
class AnsweringDatabase : public Database {
 public:
  AnsweringDatabase(std::optional<ZoneID> zone, std::optional<Error> error)
      : zone_(std::move(zone)), error_(std::move(error)) {}
  void saveZone(const ZoneID&, ZoneCompletion done) override { done(zone_, error_); }
  void deleteZone(const ZoneID&, ZoneCompletion done) override { done(zone_, error_); }
  void add(std::shared_ptr<FetchZoneChangesOperation>) override {}
  void add(std::shared_ptr<ModifyRecordsOperation>) override {}

 private:
  std::optional<ZoneID> zone_;
  std::optional<Error> error_;
};

struct ZoneAnswerCase {
  std::string name;
  bool zoneReturned;
  std::optional<int64_t> errorCode;
  std::optional<int64_t> expectedFailureCode;  // nothing: success
};

class ZoneOutcomeTest : public ::testing::TestWithParam<ZoneAnswerCase> {};

TEST_P(ZoneOutcomeTest, SaveAndDeleteReadTheCompletionAlike) {
  const ZoneAnswerCase& c = GetParam();
  const ZoneID zone{"Notes", kCurrentUserDefaultName};
  std::optional<ZoneID> returned;
  if (c.zoneReturned) returned = zone;
  std::optional<Error> error;
  if (c.errorCode) error = makeCloudError(*c.errorCode, "answer");
  AnsweringDatabase db(returned, error);

  for (const ZoneOutcome& outcome : {awaitSaveZone(db, zone), awaitDeleteZone(db, zone)}) {
    ASSERT_EQ(outcome.ok(), !c.expectedFailureCode.has_value());
    if (c.expectedFailureCode) {
      EXPECT_EQ(outcome.failure->code, *c.expectedFailureCode);
      EXPECT_EQ(outcome.failure->domain, kErrorDomain);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ZoneOutcomeTest,
    ::testing::Values(ZoneAnswerCase{"zone only", true, std::nullopt, std::nullopt},
                      ZoneAnswerCase{"zone and an error", true, 4, std::nullopt},
                      ZoneAnswerCase{"error only", false, 4, 4},
                      ZoneAnswerCase{"neither", false, std::nullopt, kInternalError}),
    ck::testing::CaseName());

}  // namespace
}  // namespace ck::cloud
