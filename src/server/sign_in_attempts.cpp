/*
 * Answers whether a client may try a code now from two counts under one mutex, the client's own
 * and the total, which a right code does not lower.
 */
#include "server/sign_in_attempts.h"

#include <algorithm>

namespace ck::server {

std::optional<SignInAttempts::Refusal> SignInAttempts::refusal(const std::string& client) const {
  MutexLock lock(mutex_);
  if (wrongInAll_ >= kMaxWrongCodesInAll) return Refusal{true, {}};
  auto it = clients_.find(client);
  if (it == clients_.end()) return std::nullopt;
  if (it->second.wrong >= kMaxWrongCodes) return Refusal{true, {}};
  auto now = clock_.now();
  if (now >= it->second.nextTry) return std::nullopt;
  // Rounded up, so 0.2 seconds left is reported as 1 and a client that waits as told is not early.
  return Refusal{false, std::chrono::ceil<std::chrono::seconds>(it->second.nextTry - now)};
}

void SignInAttempts::wrongCode(const std::string& client) {
  MutexLock lock(mutex_);
  ++wrongInAll_;
  Record& record = clients_[client];
  ++record.wrong;
  // The first wrong code costs 1 second, the fourth 1 << 3 = 8, and the seventh 64, cut to 60
  // below. Capping the shift at 6 keeps it in range for larger counts.
  auto wait = kFirstWait * (int64_t{1} << std::min(record.wrong - 1, 6));
  record.nextTry = clock_.now() + std::min<std::chrono::seconds>(wait, kLongestWait);
}

void SignInAttempts::rightCode(const std::string& client) {
  MutexLock lock(mutex_);
  clients_.erase(client);
}

}  // namespace ck::server
