// Web auth tokens of the server's one user: minted at sign-in, rotated on
// every answer, expiring after their lifetime, kept across restarts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/sha256.h"
#include "server/clock.h"
#include "server/session_store.h"

namespace ck::server {

struct TokenLifetimes {
  std::chrono::seconds standard{std::chrono::minutes(30)};
  std::chrono::seconds keptSignedIn{std::chrono::hours(24 * 14)};  // "keep me signed in"
};

// Whether a token stays valid once its successor has been handed out.
enum class TokenRotation { kPreviousStaysValid, kSingleUse };

// Only a SHA-256 digest of each token is kept, so neither a memory dump nor a
// lookup's timing gives a token away. Safe to call from several threads.
class WebAuthSessions {
 public:
  // Live tokens kept at most (about 250 bytes each, so some 25 MB); minting
  // one more drops the oldest, so signing in in a loop cannot exhaust memory.
  static constexpr size_t kMaxLiveTokens = 100'000;

  // A store that keeps nothing, for sessions that need not outlast the server.
  static SessionStore& unkeptSessions();

  // Starts from the live sessions `store` kept, and keeps every change there.
  WebAuthSessions(const Clock& clock, TokenLifetimes lifetimes, TokenRotation rotation,
                  SessionStore& store = unkeptSessions());

  // A new token for the user who just signed in.
  std::string signIn(SessionLength length);
  // Makes `token` (given on the command line) a valid token from now on, as
  // if just minted. An empty token is ignored.
  void admit(std::string_view token, SessionLength length);
  // Whether `token` is valid now; it stays so.
  bool isValid(std::string_view token);
  // When `token` is valid now: its successor, to be sent back with the
  // answer. Else nothing.
  std::optional<std::string> rotate(std::string_view token);

 private:
  using Digest = Sha256Digest;
  struct DigestHash {
    size_t operator()(const Digest& d) const;
  };
  struct DigestEqual {
    bool operator()(const Digest& a, const Digest& b) const;
  };
  struct Session {
    Clock::TimePoint expiry;
    uint64_t mintOrder;
    SessionLength length;
  };

  // Records `digest` as valid from now; drops expired sessions and, beyond
  // the cap, the oldest ones.
  void startSession(const Digest& digest, SessionLength length) REQUIRES(mutex_);
  void addSession(const KeptSession& session) REQUIRES(mutex_);
  void endSession(Digest digest) REQUIRES(mutex_);
  void pruneExpired(Clock::TimePoint now) REQUIRES(mutex_);
  // Hands the sessions started and ended since the last call to the store.
  void keepChanges() REQUIRES(mutex_);

  const Clock& clock_;
  const TokenLifetimes lifetimes_;
  const TokenRotation rotation_;
  SessionStore& store_;

  Mutex mutex_;
  std::unordered_map<Digest, Session, DigestHash, DigestEqual> sessions_ GUARDED_BY(mutex_);
  // The same sessions by expiry (for pruning) and by age (for the cap).
  std::set<std::pair<Clock::TimePoint, Digest>> byExpiry_ GUARDED_BY(mutex_);
  std::map<uint64_t, Digest> byMintOrder_ GUARDED_BY(mutex_);
  uint64_t nextMintOrder_ GUARDED_BY(mutex_) = 0;
  std::vector<Digest> ended_ GUARDED_BY(mutex_);
  std::vector<KeptSession> started_ GUARDED_BY(mutex_);
};

}  // namespace ck::server
