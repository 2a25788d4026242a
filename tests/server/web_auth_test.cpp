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
#include "server/fake_clock.h"
#include "server/secret_token.h"
#include "support/case_name.h"

namespace ck::server {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::FakeClock;

const TokenLifetimes kLifetimes{minutes(30), hours(24 * 14)};

struct Fixture {
  explicit Fixture(TokenRotation rotation) : sessions(clock, kLifetimes, rotation) {}
  FakeClock clock;
  WebAuthSessions sessions;
};

struct Case {
  std::string name;
  TokenRotation rotation;
  // Mints and ages tokens; returns the one whose validity is checked last.
  std::function<std::string(Fixture&)> arrange;
  bool valid;
};

std::string rotated(Fixture& f, const std::string& token) {
  std::optional<std::string> successor = f.sessions.rotate(token);
  EXPECT_TRUE(successor.has_value());
  return successor.value_or("");
}

constexpr auto kKeep = TokenRotation::kPreviousStaysValid;
constexpr auto kSingle = TokenRotation::kSingleUse;

const std::vector<Case> kCases = {
    {"fresh", kKeep, [](Fixture& f) { return f.sessions.signIn(false); }, true},
    {"a second before its expiry", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       f.clock.advance(minutes(30) - seconds(1));
       return t;
     },
     true},
    {"at its expiry", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       f.clock.advance(minutes(30));
       return t;
     },
     false},
    {"unknown", kKeep, [](Fixture&) { return newSecretToken(); }, false},
    {"empty", kKeep,
     [](Fixture& f) {
       f.sessions.signIn(false);
       return std::string();
     },
     false},
    {"one character off", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       t[0] = t[0] == 'A' ? 'B' : 'A';
       return t;
     },
     false},
    {"kept signed in past the standard lifetime", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(true);
       f.clock.advance(hours(24 * 14) - seconds(1));
       return t;
     },
     true},
    {"kept signed in at its expiry", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(true);
       f.clock.advance(hours(24 * 14));
       return t;
     },
     false},
    {"admitted", kKeep,
     [](Fixture& f) {
       f.clock.advance(minutes(29));
       f.sessions.admit("given-on-the-command-line", false);
       f.clock.advance(minutes(29));
       return std::string("given-on-the-command-line");
     },
     true},
    {"admitted, past its lifetime", kKeep,
     [](Fixture& f) {
       f.sessions.admit("given-on-the-command-line", false);
       f.clock.advance(minutes(30));
       return std::string("given-on-the-command-line");
     },
     false},
    {"admitted kept signed in", kKeep,
     [](Fixture& f) {
       f.sessions.admit("given-on-the-command-line", true);
       f.clock.advance(hours(24));
       return std::string("given-on-the-command-line");
     },
     true},
    {"admitted again restarts its lifetime", kKeep,
     [](Fixture& f) {
       f.sessions.admit("given", false);
       f.clock.advance(minutes(20));
       f.sessions.admit("given", false);
       f.clock.advance(minutes(20));
       return std::string("given");
     },
     true},
    {"admitted empty", kKeep,
     [](Fixture& f) {
       f.sessions.admit("", false);
       return std::string();
     },
     false},
    {"previous, previous stays valid", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       rotated(f, t);
       return t;
     },
     true},
    {"previous keeps its own expiry", kKeep,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       f.clock.advance(minutes(20));
       rotated(f, t);
       f.clock.advance(minutes(10));
       return t;
     },
     false},
    {"previous, single use", kSingle,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       rotated(f, t);
       return t;
     },
     false},
    {"successor counts its lifetime from the rotation", kSingle,
     [](Fixture& f) {
       std::string t = f.sessions.signIn(false);
       f.clock.advance(minutes(20));
       std::string successor = rotated(f, t);
       f.clock.advance(minutes(29));
       return successor;
     },
     true},
    {"successor of a standard token has the standard lifetime", kKeep,
     [](Fixture& f) {
       std::string successor = rotated(f, f.sessions.signIn(false));
       f.clock.advance(minutes(30));
       return successor;
     },
     false},
    {"successor of a kept token is kept", kSingle,
     [](Fixture& f) {
       std::string successor = rotated(f, f.sessions.signIn(true));
       f.clock.advance(hours(24));
       return successor;
     },
     true},
};

class TokenValidity : public ::testing::TestWithParam<Case> {};

TEST_P(TokenValidity, RotateAcceptsExactlyTheValidTokens) {
  Fixture f(GetParam().rotation);
  std::string token = GetParam().arrange(f);
  std::optional<std::string> successor = f.sessions.rotate(token);
  EXPECT_EQ(successor.has_value(), GetParam().valid);
  if (successor) {
    EXPECT_NE(*successor, token);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenValidity, ::testing::ValuesIn(kCases), testing::CaseName());

TEST(WebAuthSessions, TokensAreFreshBase64Secrets) {
  Fixture f(kKeep);
  std::string first = f.sessions.signIn(false);
  std::string second = f.sessions.signIn(false);
  EXPECT_NE(first, second);
  for (const std::string& token : {first, second}) {
    std::optional<std::string> bytes = base64Decode(token);
    ASSERT_TRUE(bytes.has_value()) << token;
    EXPECT_EQ(bytes->size(), kSecretBytes);
  }
}

// The cap drops the oldest live token; expired ones are pruned first, so a
// long-lived token survives a flood of short ones once they have expired.
TEST(WebAuthSessions, BeyondTheCapTheOldestTokenGoes) {
  Fixture f(kKeep);
  std::string oldest = f.sessions.signIn(true);
  std::string second = f.sessions.signIn(true);
  for (size_t i = 2; i <= WebAuthSessions::kMaxLiveTokens; ++i) f.sessions.signIn(true);
  EXPECT_FALSE(f.sessions.rotate(oldest).has_value());
  EXPECT_TRUE(f.sessions.rotate(second).has_value());
}

TEST(WebAuthSessions, ExpiredTokensMakeRoomBeforeLiveOnesAreDropped) {
  Fixture f(kKeep);
  std::string kept = f.sessions.signIn(true);
  for (size_t i = 1; i < WebAuthSessions::kMaxLiveTokens; ++i) f.sessions.signIn(false);
  f.clock.advance(minutes(30));
  f.sessions.signIn(false);
  EXPECT_TRUE(f.sessions.rotate(kept).has_value());
}

// Each thread follows its own chain of single-use tokens while the others
// sign in: every step of every chain must still be accepted.
TEST(WebAuthSessions, ConcurrentChainsOfRotationsStayValid) {
  Fixture f(kSingle);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int& failed : failures) {
    threads.emplace_back([&f, &failed] {
      std::string token = f.sessions.signIn(false);
      for (int step = 0; step < 2000; ++step) {
        std::optional<std::string> next = f.sessions.rotate(token);
        if (!next) {
          ++failed;
          return;
        }
        token = *next;
        if (step % 10 == 0) f.sessions.signIn(step % 20 == 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace ck::server
