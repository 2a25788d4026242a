// Where the web auth sessions outlast the server, so that a restart signs no
// one out. Only what checking a token needs is kept: its SHA-256 digest, its
// expiry and its lifetime's kind, never the token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "server/clock.h"

namespace ck::cloud::local {
class Connection;
}

namespace ck::server {

// Which of the two lifetimes a session's tokens get.
enum class SessionLength { kStandard, kKeptSignedIn };

struct KeptSession {
  Sha256Digest digest;
  Clock::TimePoint expiry;
  SessionLength length;
  uint64_t mintOrder;  // older tokens have smaller numbers
};

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // Every session kept, oldest minted first.
  virtual std::vector<KeptSession> load() = 0;
  // Drops the sessions of `ended` and keeps `started`, in one step. Best
  // effort: a failure leaves those sessions in memory alone.
  virtual void update(const std::vector<Sha256Digest>& ended,
                      const std::vector<KeptSession>& started) = 0;
};

// Keeps nothing: sessions live as long as the server.
class UnkeptSessions final : public SessionStore {
 public:
  std::vector<KeptSession> load() override { return {}; }
  void update(const std::vector<Sha256Digest>&, const std::vector<KeptSession>&) override {}
};

// A SQLite database file of its own (mode 0600) beside the store's, so that
// a token's rotation on every answer neither waits for the store's writers
// nor pays for their flush to disk: a power loss may forget the latest
// sessions, which asks their users to sign in again.
class SqliteSessionStore final : public SessionStore {
 public:
  // Opens or creates the file; throws std::exception naming it when it
  // cannot be used.
  explicit SqliteSessionStore(const std::string& path);
  ~SqliteSessionStore() override;

  std::vector<KeptSession> load() override;
  void update(const std::vector<Sha256Digest>& ended,
              const std::vector<KeptSession>& started) override;

 private:
  std::unique_ptr<cloud::local::Connection> db_;
};

}  // namespace ck::server
