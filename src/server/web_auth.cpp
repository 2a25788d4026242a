/*
 * Keeps the digests of live tokens in three indexes that must agree: by digest for lookups, by
 * expiry for pruning and by mint order for the cap. addSession() and endSession() change all three
 * and note the change in started_ or ended_. Methods that change sessions digest the token first,
 * then take the lock, and finish with keepChanges(), which passes both lists to the store.
 */
#include "server/web_auth.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/sha256.h"
#include "server/secret_token.h"

namespace ck::server {

// The digest is already uniformly random: its first bytes are a fine hash.
size_t WebAuthSessions::DigestHash::operator()(const Digest& d) const {
  size_t hash;
  // Copied rather than cast, as the digest's bytes need not be aligned for a size_t.
  std::memcpy(&hash, d.data(), sizeof hash);
  return hash;
}

bool WebAuthSessions::DigestEqual::operator()(const Digest& a, const Digest& b) const {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

WebAuthSessions::WebAuthSessions(const Clock& clock, TokenLifetimes lifetimes,
                                 TokenRotation rotation, SessionStore& store)
    : clock_(clock), lifetimes_(lifetimes), rotation_(rotation), store_(store) {
  MutexLock lock(mutex_);
  for (const KeptSession& session : store_.load()) {
    addSession(session);
    // Works whatever order load() returns: mint orders 9 and 4 give 10, so a new session cannot
    // collide with a loaded one in byMintOrder_.
    nextMintOrder_ = std::max(nextMintOrder_, session.mintOrder + 1);
  }
  // Must come before the pruning and the cap below, whose removals go to ended_ and are all the
  // store has to hear.
  started_.clear();  // they are kept already
  pruneExpired(clock_.now());
  while (sessions_.size() > kMaxLiveTokens) endSession(byMintOrder_.begin()->second);
  keepChanges();
}

SessionStore& WebAuthSessions::unkeptSessions() {
  // Never destroyed: threads still running as the process exits may use it.
  static UnkeptSessions* const unkept = new UnkeptSessions;  // keeps nothing, so shared by all
  return *unkept;
}

std::string WebAuthSessions::signIn(SessionLength length) {
  std::string token = newSecretToken();
  std::optional<Digest> digest = sha256(token);
  if (!digest) throw std::runtime_error("could not digest a new web auth token");
  MutexLock lock(mutex_);
  startSession(*digest, length);
  keepChanges();
  return token;
}

void WebAuthSessions::admit(std::string_view token, SessionLength length) {
  if (token.empty()) return;
  std::optional<Digest> digest = sha256(token);
  if (!digest) throw std::runtime_error("could not digest the given web auth token");
  MutexLock lock(mutex_);
  startSession(*digest, length);
  keepChanges();
}

bool WebAuthSessions::isValid(std::string_view token) {
  if (token.empty()) return false;
  std::optional<Digest> digest = sha256(token);
  if (!digest) return false;
  MutexLock lock(mutex_);
  auto found = sessions_.find(*digest);
  // An expired session is refused at once but stays in the indexes until the next startSession()
  // prunes it.
  return found != sessions_.end() && clock_.now() < found->second.expiry;
}

std::optional<std::string> WebAuthSessions::rotate(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::optional<Digest> digest = sha256(token);
  if (!digest) return std::nullopt;
  // Minted before taking the lock, so the lock is never held over the
  // random generator; wasted when the token turns out invalid.
  std::string successor = newSecretToken();
  std::optional<Digest> successorDigest = sha256(successor);
  if (!successorDigest) return std::nullopt;

  MutexLock lock(mutex_);
  auto found = sessions_.find(*digest);
  if (found == sessions_.end() || clock_.now() >= found->second.expiry) return std::nullopt;
  // Copied out now, because endSession() erases the entry `found` points to.
  SessionLength length = found->second.length;
  if (rotation_ == TokenRotation::kSingleUse) endSession(*digest);
  startSession(*successorDigest, length);
  keepChanges();
  return successor;
}

void WebAuthSessions::startSession(const Digest& digest, SessionLength length) {
  Clock::TimePoint now = clock_.now();
  // Expired sessions and the token's own earlier one go first, so the cap drops a live session
  // only when still full: at 100,000 the oldest goes, leaving room for one.
  pruneExpired(now);
  endSession(digest);  // admitting a known token starts it afresh
  while (sessions_.size() >= kMaxLiveTokens) endSession(byMintOrder_.begin()->second);

  addSession(KeptSession{digest,
                         now + (length == SessionLength::kKeptSignedIn ? lifetimes_.keptSignedIn
                                                                       : lifetimes_.standard),
                         length, nextMintOrder_++});
}

// The digest must not be present: emplace() would leave its old session in place while the other
// two indexes gained an entry.
void WebAuthSessions::addSession(const KeptSession& kept) {
  Session session{kept.expiry, kept.mintOrder, kept.length};
  sessions_.emplace(kept.digest, session);
  byExpiry_.emplace(session.expiry, kept.digest);
  byMintOrder_.emplace(session.mintOrder, kept.digest);
  started_.push_back(kept);
}

// Takes a copy because callers pass digests stored in byExpiry_ or byMintOrder_; a reference would
// dangle once that entry is erased, before ended_ records it.
void WebAuthSessions::endSession(Digest digest) {
  auto found = sessions_.find(digest);
  if (found == sessions_.end()) return;
  byExpiry_.erase({found->second.expiry, digest});
  byMintOrder_.erase(found->second.mintOrder);
  sessions_.erase(found);
  ended_.push_back(digest);
}

void WebAuthSessions::keepChanges() {
  // Should update() throw, both lists stay filled and go out with the next call.
  store_.update(ended_, started_);
  ended_.clear();
  started_.clear();
}

void WebAuthSessions::pruneExpired(Clock::TimePoint now) {
  while (!byExpiry_.empty() && byExpiry_.begin()->first <= now)
    endSession(byExpiry_.begin()->second);
}

}  // namespace ck::server
