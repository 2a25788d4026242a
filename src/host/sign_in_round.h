// One browser sign-in, from the listener's start to its end: which token the
// browser brought, whether the service took it, and what each page that
// brought a token may truthfully say.
//
// The callback carries nothing of ours, so any process on this machine (or a
// page in a browser) that reaches the port can hand over a token of its own
// account; the user's notes would then go there. A token that the service
// takes is therefore kept only if no different token comes within a grace
// period after it: two different tokens in one sign-in are both refused, so
// a process racing the browser is seen, not obeyed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/mutex.h"
#include "cloud/error.h"
#include "host/sign_in_account.h"

namespace ck {

using SignInClock = std::chrono::steady_clock;

// A token the service took: the newest token its answer handed out (the one
// to keep) and whom it signs in.
struct CheckedToken {
  std::string tokenToKeep;
  SignedInUser user;
};
using TokenVerdict = std::variant<CheckedToken, cloud::Error>;
// Asks the service about `token`, giving up by `deadline`.
using TokenCheck =
    std::function<TokenVerdict(const std::string& token, SignInClock::time_point deadline)>;

enum class RoundEnd {
  kSignedIn,   // one token, taken, and no other within the grace period
  kTwoTokens,  // a different token came before the round ended: neither counts
  kRefused,    // the service did not take the token (or could not be asked)
  kTimedOut,   // the window ended first
};

struct RoundOutcome {
  RoundEnd end = RoundEnd::kTimedOut;
  std::optional<CheckedToken> account;  // with kSignedIn
  std::optional<cloud::Error> error;    // with kRefused
};

// What the page of one request that brought a token says.
enum class SignInPage {
  kSignedIn,      // kept: the user is signed in
  kNotKept,       // taken by the service, but could not be stored
  kTwoTokens,     // refused with another token
  kRefused,       // the service did not take it
  kTooLate,       // the window ended before it could be settled
  kAlreadyEnded,  // another token had settled the sign-in first
};

struct PageOutcome {
  SignInPage page = SignInPage::kTooLate;
  std::string accountName;            // with kSignedIn and kNotKept
  std::optional<cloud::Error> error;  // with kRefused
};

class SignInRound {
 public:
  // Tokens are taken until `windowEnd`; a taken one is settled `grace` after
  // the service took it, or at `windowEnd` if that comes first.
  SignInRound(TokenCheck check, SignInClock::time_point windowEnd, SignInClock::duration grace);
  SignInRound(const SignInRound&) = delete;
  SignInRound& operator=(const SignInRound&) = delete;

  // For each token a callback brings, on the listener's threads: checks the
  // first with the service, and returns once the page can tell the truth,
  // for the token that signed in only after settle().
  PageOutcome offer(const std::string& token) EXCLUDES(mutex_);
  // Waits until the round has ended, no later than the window's end or
  // close() (which ends it as kTimedOut, unless it had ended otherwise).
  RoundOutcome waitForOutcome() EXCLUDES(mutex_);
  // Whether the signed-in token could be kept; lets its pages answer.
  void settle(bool kept) EXCLUDES(mutex_);
  // Lets every waiting page answer now with what is known: the listener is
  // closing.
  void close() EXCLUDES(mutex_);

 private:
  enum class Stage { kWaiting, kChecking, kPassed, kSignedIn, kTwoTokens, kRefused, kTimedOut };

  // The service's word on the first token.
  void record(TokenVerdict verdict) REQUIRES(mutex_);
  // Moves to the stage the clock has reached.
  void advance() REQUIRES(mutex_);
  bool ended() const REQUIRES(mutex_);
  bool pageReady(const std::string& token) const REQUIRES(mutex_);
  void sleep() REQUIRES(mutex_);
  PageOutcome pageFor(const std::string& token) const REQUIRES(mutex_);

  const TokenCheck check_;
  const SignInClock::time_point windowEnd_;
  const SignInClock::duration grace_;

  Mutex mutex_;
  CondVar changed_;
  Stage stage_ GUARDED_BY(mutex_) = Stage::kWaiting;
  std::optional<std::string> first_ GUARDED_BY(mutex_);
  std::optional<CheckedToken> account_ GUARDED_BY(mutex_);
  std::optional<cloud::Error> refusal_ GUARDED_BY(mutex_);
  // With kPassed: when the grace period ends.
  SignInClock::time_point settleAt_ GUARDED_BY(mutex_);
  std::optional<bool> kept_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace ck
