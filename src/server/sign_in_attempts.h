// Wrong sign-in codes, counted per client address: each one makes the client
// wait longer before its next try, and after kMaxWrongCodes it is locked out
// until the server restarts. Every address in 127/8 reaches a loopback
// server, so wrong codes are also counted together: after kMaxWrongCodesInAll
// nobody signs in until a restart. Guessing a code of 16 characters in that
// many tries is out of the question.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "server/clock.h"

namespace ck::server {

class SignInAttempts {
 public:
  static constexpr int kMaxWrongCodes = 10;
  static constexpr int kMaxWrongCodesInAll = 100;
  // The wait after the first wrong code, doubled with each one after it.
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{60};

  explicit SignInAttempts(const Clock& clock) : clock_(clock) {}

  // Why `client` may not try a code now: how long it must still wait, or
  // nothing at all with `lockedOut`.
  struct Refusal {
    bool lockedOut = false;
    std::chrono::seconds wait{0};
  };
  std::optional<Refusal> refusal(const std::string& client) const EXCLUDES(mutex_);

  void wrongCode(const std::string& client) EXCLUDES(mutex_);
  void rightCode(const std::string& client) EXCLUDES(mutex_);

 private:
  struct Record {
    int wrong = 0;
    Clock::TimePoint nextTry;
  };
  const Clock& clock_;
  mutable Mutex mutex_;
  // No more than kMaxWrongCodesInAll entries: each one took a wrong code.
  std::map<std::string, Record> clients_ GUARDED_BY(mutex_);
  int wrongInAll_ GUARDED_BY(mutex_) = 0;
};

}  // namespace ck::server
