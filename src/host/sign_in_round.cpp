/*
 * Runs one sign-in as a set of stages under one mutex, with no timer thread: the threads that call
 * in also move the clock's stages on. offer() blocks until its token's page can be written, and
 * waitForOutcome() until the stage is final or the round is closed. After a signed-in outcome
 * settle() or close() must follow, since the first token's page waits for one of them.
 */
#include "host/sign_in_round.h"

#include <algorithm>

namespace ck {

SignInRound::SignInRound(TokenCheck check, SignInClock::time_point windowEnd,
                         SignInClock::duration grace)
    : check_(std::move(check)), windowEnd_(windowEnd), grace_(grace) {}

PageOutcome SignInRound::offer(const std::string& token) {
  MutexLock lock(mutex_);
  advance();
  // The same token offered again takes neither branch: it starts no second check, does not count
  // as a second token, and waits for the shared verdict. The second branch can read first_ because
  // a round that is checking or passed has set it.
  if (!closed_ && stage_ == Stage::kWaiting) {
    first_ = token;
    stage_ = Stage::kChecking;
    // The call takes its time; other tokens must be seen meanwhile.
    lock.unlock();
    TokenVerdict verdict = check_(token, windowEnd_);
    lock.lock();
    record(std::move(verdict));
  } else if (!closed_ && !ended() && token != *first_) {
    stage_ = Stage::kTwoTokens;
    changed_.notifyAll();
  }
  while (!pageReady(token)) sleep();
  return pageFor(token);
}

RoundOutcome SignInRound::waitForOutcome() {
  MutexLock lock(mutex_);
  for (advance(); !ended() && !closed_; advance()) sleep();
  switch (stage_) {
    case Stage::kSignedIn:
      return {RoundEnd::kSignedIn, account_, std::nullopt};
    case Stage::kTwoTokens:
      return {RoundEnd::kTwoTokens, std::nullopt, std::nullopt};
    case Stage::kRefused:
      return {RoundEnd::kRefused, std::nullopt, refusal_};
    default:
      return {RoundEnd::kTimedOut, std::nullopt, std::nullopt};
  }
}

void SignInRound::settle(bool kept) {
  {
    MutexLock lock(mutex_);
    kept_ = kept;
  }
  changed_.notifyAll();
}

void SignInRound::close() {
  {
    MutexLock lock(mutex_);
    closed_ = true;
  }
  changed_.notifyAll();
}

void SignInRound::record(TokenVerdict verdict) {
  // A second token, or the window's end, settled the round meanwhile.
  if (stage_ != Stage::kChecking) return;
  if (auto* checked = std::get_if<CheckedToken>(&verdict)) {
    stage_ = Stage::kPassed;
    account_ = std::move(*checked);
    // With a grace of 5 s and 2 s of window left, the token settles after 2 s.
    settleAt_ = std::min(SignInClock::now() + grace_, windowEnd_);
  } else {
    stage_ = Stage::kRefused;
    refusal_ = std::move(std::get<cloud::Error>(verdict));
  }
  changed_.notifyAll();
}

void SignInRound::advance() {
  auto now = SignInClock::now();
  bool open = stage_ == Stage::kWaiting || stage_ == Stage::kChecking;
  if (stage_ == Stage::kPassed && now >= settleAt_) {
    stage_ = Stage::kSignedIn;
  } else if (open && now >= windowEnd_) {
    stage_ = Stage::kTimedOut;
  } else {
    return;
  }
  // Whichever thread wakes first makes the move; the others must hear of it to test their own
  // conditions again.
  changed_.notifyAll();
}

bool SignInRound::ended() const {
  return stage_ != Stage::kWaiting && stage_ != Stage::kChecking && stage_ != Stage::kPassed;
}

bool SignInRound::pageReady(const std::string& token) const {
  if (closed_) return true;
  if (!ended()) return false;
  // The page of the token that signed in tells whether it was kept.
  return stage_ != Stage::kSignedIn || token != *first_ || kept_.has_value();
}

void SignInRound::sleep() {
  SignInClock::time_point wake = SignInClock::time_point::max();
  if (stage_ == Stage::kPassed) wake = settleAt_;
  if (stage_ == Stage::kWaiting || stage_ == Stage::kChecking) wake = windowEnd_;
  // Once the stage is final no timed wake is left: the signed-in token's page waits for settle()
  // or close().
  if (wake == SignInClock::time_point::max())
    changed_.wait(mutex_);
  else
    changed_.waitUntil(mutex_, wake);
  advance();
}

PageOutcome SignInRound::pageFor(const std::string& token) const {
  bool first = first_ && token == *first_;
  switch (stage_) {
    case Stage::kSignedIn: {
      if (!first) return {SignInPage::kAlreadyEnded, "", std::nullopt};
      // kept_ is still empty if close() came before settle(); the page then says the token was not
      // kept.
      SignInPage page = kept_.value_or(false) ? SignInPage::kSignedIn : SignInPage::kNotKept;
      return {page, account_->user.shownName(), std::nullopt};
    }
    case Stage::kTwoTokens:
      return {SignInPage::kTwoTokens, "", std::nullopt};
    case Stage::kRefused:
      if (!first) return {SignInPage::kAlreadyEnded, "", std::nullopt};
      return {SignInPage::kRefused, "", refusal_};
    default:
      return {SignInPage::kTooLate, "", std::nullopt};
  }
}

}  // namespace ck
