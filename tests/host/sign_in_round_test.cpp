// One browser sign-in's decisions, with the service's check scripted: a
// token is kept only when the service took it and no different token came
// before the grace period ended; every page says what became of its token.
#include "host/sign_in_round.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "support/gate.h"

namespace ck {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

constexpr auto kLong = 60s;  // never reached by a passing test
constexpr auto kShort = 50ms;

// The service: takes every token, handing out "<token>-next" as the one to
// keep, unless told to refuse it; can hold a check until a gate opens.
class ScriptedService {
 public:
  TokenCheck check() {
    return [this](const std::string& token, SignInClock::time_point deadline) -> TokenVerdict {
      {
        MutexLock lock(mutex_);
        checked_.push_back(token);
        deadlines_.push_back(deadline);
      }
      started_.open();
      if (hold_) release_.pass();
      if (auto refusal = refusals_.find(token); refusal != refusals_.end()) return refusal->second;
      return CheckedToken{token + "-next", SignedInUser{"_" + token, "User " + token}};
    };
  }

  void refuse(const std::string& token, int code) {
    refusals_.emplace(token, cloud::makeCloudError(code, "refused"));
  }
  void holdChecks() { hold_ = true; }
  void release() { release_.open(); }
  void waitUntilChecking() { started_.pass(); }
  std::vector<std::string> checked() {
    MutexLock lock(mutex_);
    return checked_;
  }
  std::vector<SignInClock::time_point> deadlines() {
    MutexLock lock(mutex_);
    return deadlines_;
  }

 private:
  std::map<std::string, cloud::Error> refusals_;
  bool hold_ = false;
  Gate started_;
  Gate release_;
  Mutex mutex_;
  std::vector<std::string> checked_ GUARDED_BY(mutex_);
  std::vector<SignInClock::time_point> deadlines_ GUARDED_BY(mutex_);
};

std::future<PageOutcome> offerAsync(SignInRound& round, const std::string& token) {
  return std::async(std::launch::async, [&round, token] { return round.offer(token); });
}

bool answered(std::future<PageOutcome>& page) {
  return page.wait_for(0s) == std::future_status::ready;
}

TEST(SignInRound, AToken_TheServiceTakes_IsSignedInAndItsPagesWaitUntilItIsKeptOrNot) {
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    ScriptedService service;
    SignInRound round(service.check(), SignInClock::now() + kLong, kShort);
    auto page = offerAsync(round, "tok");
    auto reload = offerAsync(round, "tok");
    RoundOutcome outcome = round.waitForOutcome();
    ASSERT_EQ(outcome.end, RoundEnd::kSignedIn);
    EXPECT_EQ(outcome.account->tokenToKeep, "tok-next");
    EXPECT_EQ(outcome.account->user.shownName(), "User tok");
    // Until the command has stored the token, no page may claim it.
    EXPECT_FALSE(answered(page));
    EXPECT_FALSE(answered(reload));
    round.settle(kept);
    for (auto* answer : {&page, &reload}) {
      PageOutcome shown = answer->get();
      EXPECT_EQ(shown.page, kept ? SignInPage::kSignedIn : SignInPage::kNotKept);
      EXPECT_EQ(shown.accountName, "User tok");
    }
    EXPECT_EQ(service.checked(), std::vector<std::string>{"tok"}) << "one check per sign-in";
  }
}

// A second, different token refuses both, whether it comes while the first
// is with the service or after the service took it.
TEST(SignInRound, ADifferentTokenBeforeTheRoundEndsRefusesBoth) {
  for (bool whileChecking : {true, false}) {
    SCOPED_TRACE(whileChecking ? "while checking" : "within the grace period");
    ScriptedService service;
    if (whileChecking) service.holdChecks();
    SignInRound round(service.check(), SignInClock::now() + kLong, kLong);
    auto first = offerAsync(round, "browser");
    service.waitUntilChecking();
    PageOutcome second = round.offer("stranger");
    EXPECT_EQ(second.page, SignInPage::kTwoTokens);
    service.release();
    EXPECT_EQ(round.waitForOutcome().end, RoundEnd::kTwoTokens);
    EXPECT_EQ(first.get().page, SignInPage::kTwoTokens);
    EXPECT_EQ(round.offer("third").page, SignInPage::kTwoTokens);
    EXPECT_EQ(service.checked(), std::vector<std::string>{"browser"});
  }
}

TEST(SignInRound, ATokenTheServiceRefusesEndsTheRoundWithItsError) {
  ScriptedService service;
  service.refuse("bad", cloud::kNotAuthenticated);
  SignInRound round(service.check(), SignInClock::now() + kLong, kLong);
  PageOutcome page = round.offer("bad");
  EXPECT_EQ(page.page, SignInPage::kRefused);
  ASSERT_TRUE(page.error);
  EXPECT_EQ(page.error->code, cloud::kNotAuthenticated);
  RoundOutcome outcome = round.waitForOutcome();
  EXPECT_EQ(outcome.end, RoundEnd::kRefused);
  EXPECT_FALSE(outcome.account);
  EXPECT_EQ(round.offer("later").page, SignInPage::kAlreadyEnded);
}

TEST(SignInRound, TheWindowEndsTheRoundWhatEverIsStillUnderWay) {
  // No token at all.
  {
    ScriptedService service;
    SignInRound round(service.check(), SignInClock::now() + kShort, kLong);
    EXPECT_EQ(round.waitForOutcome().end, RoundEnd::kTimedOut);
    EXPECT_EQ(round.offer("late").page, SignInPage::kTooLate);
    EXPECT_TRUE(service.checked().empty());
  }
  // A check the service has not answered by the window's end: the check was
  // told the end, and its answer comes too late to count.
  {
    ScriptedService service;
    service.holdChecks();
    // Long enough for the offering thread to be under way by then.
    auto windowEnd = SignInClock::now() + 1s;
    SignInRound round(service.check(), windowEnd, kLong);
    auto page = offerAsync(round, "slow");
    EXPECT_EQ(round.waitForOutcome().end, RoundEnd::kTimedOut);
    service.release();
    EXPECT_EQ(page.get().page, SignInPage::kTooLate);
    EXPECT_EQ(service.deadlines(), std::vector<SignInClock::time_point>{windowEnd});
  }
  // A grace period that would run past the window is cut at its end.
  {
    ScriptedService service;
    SignInRound round(service.check(), SignInClock::now() + 1s, kLong);
    auto page = offerAsync(round, "tok");
    auto started = SignInClock::now();
    EXPECT_EQ(round.waitForOutcome().end, RoundEnd::kSignedIn);
    EXPECT_LT(SignInClock::now() - started, kLong / 2);
    round.settle(true);
    EXPECT_EQ(page.get().page, SignInPage::kSignedIn);
  }
}

TEST(SignInRound, ClosingLetsWaitingPagesGoWithWhatIsKnown) {
  ScriptedService service;
  SignInRound round(service.check(), SignInClock::now() + kLong, kLong);
  auto page = offerAsync(round, "tok");
  service.waitUntilChecking();
  round.close();
  EXPECT_EQ(page.get().page, SignInPage::kTooLate);
  EXPECT_EQ(round.offer("after").page, SignInPage::kTooLate);
}

}  // namespace
}  // namespace ck
