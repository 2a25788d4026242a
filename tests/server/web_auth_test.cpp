// Web auth sessions: which tokens rotate() accepts as time passes (fresh,
// expired, unknown, rotated under both rules, kept signed in, admitted),
// the cap on live tokens, and concurrent use.
#include "server/web_auth.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "server/secret_token.h"
#include "server_fixture.h"
#include "support/case_name.h"

namespace ck::server {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::ManualClock;

const TokenLifetimes kLifetimes{minutes(30), hours(24 * 14)};

// The clock is declared first because members are built in that order and the sessions take it in
// their constructor.
struct Fixture {
  explicit Fixture(TokenRotation rotation) : sessions(clock, kLifetimes, rotation) {}
  ManualClock clock;
  WebAuthSessions sessions;
};

// The arrange function sets the scene and the test then makes one last rotate() call, whose
// outcome is compared with `valid`.
struct Case {
  std::string name;
  TokenRotation rotation;
  // Mints and ages tokens; returns the one whose validity is checked last.
  std::function<std::string(Fixture&)> arrange;
  bool valid;
};

// A refused rotation is reported here and gives an empty string, so the steps after it can run on
// without reading an empty optional.
std::string rotated(Fixture& f, const std::string& token) {
  std::optional<std::string> successor = f.sessions.rotate(token);
  EXPECT_TRUE(successor.has_value());
  return successor.value_or("");
}

constexpr auto kPrevious = TokenRotation::kPreviousStaysValid;
constexpr auto kSingle = TokenRotation::kSingleUse;
constexpr SessionLength kStandard = SessionLength::kStandard;
constexpr SessionLength kKept = SessionLength::kKeptSignedIn;
// Unlike a minted token this is not Base64, so admit() has to take a text of any such form.
const std::string kGiven = "given-on-the-command-line";
// This and the next value repeat the two lifetimes in kLifetimes and must change together with
// them, or the cases at an expiry miss their second.
const seconds kStandardLife = minutes(30);
const seconds kKeptLife = hours(24 * 14);

// A token signed in (or admitted) that has then aged by `age`.
std::function<std::string(Fixture&)> signedIn(SessionLength keep, seconds age) {
  // Captured by copy because the function is stored in the case table and runs long after
  // signedIn() has returned.
  return [=](Fixture& f) {
    std::string token = f.sessions.signIn(keep);
    f.clock.advance(age);
    return token;
  };
}
// The 29 minutes before the admission prove where its lifetime starts: at an age of 29:59 the
// clock stands at 58:59, and only a count from admit() still finds the token valid.
std::function<std::string(Fixture&)> admitted(SessionLength keep, seconds age) {
  return [=](Fixture& f) {
    f.clock.advance(minutes(29));  // admitted later than the sessions began
    f.sessions.admit(kGiven, keep);
    f.clock.advance(age);
    return kGiven;
  };
}

// Names for the last argument of rotatedAt(), so that a row says which of the two tokens it asks
// about.
constexpr bool kPreviousOne = false;
constexpr bool kSuccessor = true;

// A token signed in, rotated after `before`, then `after` later: the
// previous token or its successor.
std::function<std::string(Fixture&)> rotatedAt(SessionLength keep, seconds before, seconds after,
                                               bool successor) {
  // When the token is checked, the previous one is before + after old and its successor only
  // `after`. With 20 minutes and then 10 minutes less a second, the previous token is 29:59 old
  // and still valid.
  return [=](Fixture& f) {
    std::string token = f.sessions.signIn(keep);
    f.clock.advance(before);
    std::string next = rotated(f, token);
    f.clock.advance(after);
    return successor ? next : token;
  };
}

// Expiry is exclusive: a token is good up to the second before its lifetime is over and refused at
// the full lifetime. A rotation does not lengthen the life of the previous token, while its
// successor starts afresh with the same kind of lifetime.
const std::vector<Case> kCases = {
    {"fresh", kPrevious, signedIn(kStandard, seconds(0)), true},
    {"a second before its expiry", kPrevious, signedIn(kStandard, kStandardLife - seconds(1)),
     true},
    {"at its expiry", kPrevious, signedIn(kStandard, kStandardLife), false},
    {"kept signed in past the standard lifetime", kPrevious,
     signedIn(kKept, kKeptLife - seconds(1)), true},
    {"kept signed in at its expiry", kPrevious, signedIn(kKept, kKeptLife), false},
    {"unknown", kPrevious, [](Fixture&) { return newSecretToken(); }, false},
    {"empty", kPrevious,
     [](Fixture& f) {
       // A live token exists, so the empty string is refused although there is something it could
       // be compared with.
       f.sessions.signIn(kStandard);
       return std::string();
     },
     false},
    {"one character off", kPrevious,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(kStandard);
       // Picks a letter that differs from the one there, so the token is changed whatever it began
       // with.
       t[0] = t[0] == 'A' ? 'B' : 'A';
       return t;
     },
     false},
    {"admitted", kPrevious, admitted(kStandard, kStandardLife - seconds(1)), true},
    {"admitted, at its expiry", kPrevious, admitted(kStandard, kStandardLife), false},
    {"admitted kept signed in", kPrevious, admitted(kKept, kKeptLife - seconds(1)), true},
    {"admitted again restarts its lifetime", kPrevious,
     [](Fixture& f) {
       f.sessions.admit(kGiven, kStandard);
       f.clock.advance(minutes(20));
       // The second admission comes at minute 49, after 20 and then 29 minutes, and the check at
       // minute 69. Counted from the first admission the token would have ended at minute 30.
       return admitted(kStandard, minutes(20))(f);
     },
     true},
    {"admitted empty", kPrevious,
     [](Fixture& f) {
       // Admitting an empty token must not make requests without a token valid.
       f.sessions.admit("", kStandard);
       return std::string();
     },
     false},
    {"previous, previous stays valid", kPrevious, rotatedAt(kStandard, {}, {}, kPreviousOne), true},
    {"previous, until its own expiry", kPrevious,
     rotatedAt(kStandard, minutes(20), minutes(10) - seconds(1), kPreviousOne), true},
    {"previous, at its own expiry", kPrevious,
     rotatedAt(kStandard, minutes(20), minutes(10), kPreviousOne), false},
    {"previous, single use", kSingle, rotatedAt(kStandard, {}, {}, kPreviousOne), false},
    {"successor counts its lifetime from the rotation", kSingle,
     rotatedAt(kStandard, minutes(20), kStandardLife - seconds(1), kSuccessor), true},
    {"successor of a standard token has the standard lifetime", kPrevious,
     rotatedAt(kStandard, {}, kStandardLife, kSuccessor), false},
    {"successor of a kept token is kept", kSingle,
     rotatedAt(kKept, {}, kKeptLife - seconds(1), kSuccessor), true},
};

class TokenValidity : public ::testing::TestWithParam<Case> {};

TEST_P(TokenValidity, RotateAcceptsExactlyTheValidTokens) {
  Fixture f(GetParam().rotation);
  std::string token = GetParam().arrange(f);
  std::optional<std::string> successor = f.sessions.rotate(token);
  EXPECT_EQ(successor.has_value(), GetParam().valid);
  // Without this check an implementation that hands the same token back would pass the cases where
  // the previous one stays valid.
  if (successor) {
    EXPECT_NE(*successor, token);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenValidity, ::testing::ValuesIn(kCases),
                         ck::testing::CaseName());

TEST(WebAuthSessions, TokensAreFreshBase64Secrets) {
  Fixture f(kPrevious);
  std::string first = f.sessions.signIn(kStandard);
  std::string second = f.sessions.signIn(kStandard);
  EXPECT_NE(first, second);
  for (const std::string& token : {first, second}) {
    std::optional<std::string> bytes = base64Decode(token);
    ASSERT_TRUE(bytes.has_value()) << token;
    // The size is that of the decoded bytes, as the Base64 text is longer.
    EXPECT_EQ(bytes->size(), kSecretBytes);
  }
}

TEST(WebAuthSessions, BeyondTheCapTheOldestTokenGoes) {
  Fixture f(kPrevious);
  std::string oldest = f.sessions.signIn(kKept);
  std::string second = f.sessions.signIn(kKept);
  // Two tokens exist already and the loop adds kMaxLiveTokens - 1, one more than the cap in all.
  // With a cap of 4 it would run for 2, 3 and 4 and make 5. Exactly one token has to go, so the
  // second must survive.
  for (size_t i = 2; i <= WebAuthSessions::kMaxLiveTokens; ++i) f.sessions.signIn(kKept);
  EXPECT_FALSE(f.sessions.rotate(oldest).has_value());
  EXPECT_TRUE(f.sessions.rotate(second).has_value());
}

// Expired tokens are pruned before the cap drops anything, so a kept token
// outlives a flood of short ones once they have expired.
TEST(WebAuthSessions, ExpiredTokensMakeRoomBeforeLiveOnesAreDropped) {
  Fixture f(kPrevious);
  std::string kept = f.sessions.signIn(kKept);
  // Starting at 1 fills the sessions to exactly the cap, with the kept token as the oldest and so
  // the first that the cap would drop.
  for (size_t i = 1; i < WebAuthSessions::kMaxLiveTokens; ++i) f.sessions.signIn(kStandard);
  // This is the exact moment the standard tokens expire. The next sign-in would go over the cap if
  // they still counted.
  f.clock.advance(kStandardLife);
  f.sessions.signIn(kStandard);
  EXPECT_TRUE(f.sessions.rotate(kept).has_value());
}

// Each thread follows its own chain of single-use tokens while the others
// sign in: every step of every chain must still be accepted.
TEST(WebAuthSessions, ConcurrentChainsOfRotationsStayValid) {
  Fixture f(kSingle);
  std::vector<std::thread> threads;
  // One slot for each thread, so no two threads write to the same int and no lock is needed. The
  // vector has its full size from the start, which keeps the references to its elements valid.
  std::vector<int> failures(4, 0);
  for (int& failed : failures) {
    threads.emplace_back([&f, &failed] {
      std::string token = f.sessions.signIn(kStandard);
      for (int step = 0; step < 2000; ++step) {
        std::optional<std::string> next = f.sessions.rotate(token);
        // With single use, a chain that loses one token cannot go on, so the thread counts the
        // failure and stops.
        if (!next) {
          ++failed;
          return;
        }
        token = *next;
        // Of the 2000 steps every tenth signs in another token, by turns kept and standard: step 0
        // kept, step 10 standard, step 20 kept.
        if (step % 10 == 0) f.sessions.signIn(step % 20 == 0 ? kKept : kStandard);
      }
    });
  }
  // The counts may be read only after all threads have ended.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace ck::server
