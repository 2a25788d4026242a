/*
 * Follows an upload from the id handed out to the receipt of the finished file, with all state
 * under one mutex. openUploads() stores pending ids; claim() takes one out and counts it in
 * claimed_ until addReceipt() or abandon() ends the claim. find() and release() then work on the
 * receipt. Expired entries are swept only when openUploads() or claim() runs.
 */
#include "server/upload_registry.h"

#include <algorithm>
#include <stdexcept>

#include "base/sha256.h"
#include "server/secret_token.h"

namespace ck::server {
namespace {

std::optional<std::string> keyOf(std::string_view secret) { return sha256Hex(secret); }

// Returns the plain secret and sets `key` to its digest, the only form the registry stores.
std::string newKeyedSecret(std::string& key) {
  std::string secret = newSecretHex();
  auto digest = keyOf(secret);
  if (!digest) throw std::runtime_error("cannot digest a new secret");
  key = std::move(*digest);
  return secret;
}

// Room is expected once the first entry expires.
template <class Entries>
RegistryFull fullUntilFirstExpiry(const Entries& entries, Clock::TimePoint now,
                                  std::chrono::seconds lifetime) {
  // With no entries, as when claims under way take all the room, the wait is the full lifetime.
  // Otherwise it is rounded up: a first expiry 2.3 s away gives 3 s.
  auto first = now + lifetime;
  for (const auto& [key, entry] : entries) first = std::min(first, entry.expires);
  auto wait = std::chrono::ceil<std::chrono::seconds>(first - now);
  return RegistryFull{std::max(wait, std::chrono::seconds(1))};
}

}  // namespace

UploadRegistry::UploadRegistry(const Clock& clock, UploadLimits limits, FileSystem& files)
    : clock_(clock), limits_(limits), files_(files) {}

UploadRegistry::~UploadRegistry() {
  MutexLock lock(mutex_);
  for (const auto& [key, receipt] : receipts_) files_.remove(receipt.asset.path);
}

void UploadRegistry::pruneExpired(Clock::TimePoint now) {
  std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
  std::erase_if(receipts_, [this, now](const auto& entry) {
    if (entry.second.expires > now) return false;
    files_.remove(entry.second.asset.path);
    return true;
  });
}

std::variant<std::vector<std::string>, RegistryFull> UploadRegistry::openUploads(
    const UploadScope& scope, size_t count) {
  MutexLock lock(mutex_);
  auto now = clock_.now();
  pruneExpired(now);
  // Subtracting avoids the overflow that adding a huge `count` could cause, and the min keeps the
  // difference from wrapping. With 9,998 of 10,000 pending, 2 more fit and 3 do not.
  if (count > limits_.maxPendingUploads - std::min(pending_.size(), limits_.maxPendingUploads))
    return fullUntilFirstExpiry(pending_, now, limits_.uploadLifetime);
  std::vector<std::string> ids(count), keys(count);
  // All made before any is kept, so that a failing generator keeps none.
  for (size_t i = 0; i < count; ++i) ids[i] = newKeyedSecret(keys[i]);
  for (const auto& key : keys) pending_[key] = Pending{scope, now + limits_.uploadLifetime};
  return ids;
}

std::optional<UploadRegistry::Claim> UploadRegistry::claim(std::string_view id) {
  auto key = keyOf(id);
  if (!key) return std::nullopt;
  MutexLock lock(mutex_);
  auto now = clock_.now();
  pruneExpired(now);
  auto found = pending_.find(*key);
  if (found == pending_.end()) return std::nullopt;
  // A full registry leaves the URL usable for a retry.
  if (receipts_.size() + claimed_ >= limits_.maxReceipts)
    return Claim(fullUntilFirstExpiry(receipts_, now, limits_.receiptLifetime));
  UploadScope scope = std::move(found->second.scope);
  pending_.erase(found);
  // Holds a receipt's place while the upload runs: 9,990 receipts and 10 claims already fill a
  // limit of 10,000.
  ++claimed_;
  return Claim(std::move(scope));
}

std::string UploadRegistry::addReceipt(const UploadScope& scope, const UploadedAsset& asset) {
  MutexLock lock(mutex_);
  // The claim ends here even if making the receipt throws, so the caller must not call abandon()
  // as well: claimed_ is unsigned and would wrap below zero.
  --claimed_;
  std::string key;
  std::string receipt;
  try {
    receipt = newKeyedSecret(key);
  } catch (...) {
    files_.remove(asset.path);
    throw;
  }
  receipts_[key] = Receipt{scope, asset, clock_.now() + limits_.receiptLifetime};
  return receipt;
}

void UploadRegistry::abandon() {
  MutexLock lock(mutex_);
  --claimed_;
}

std::optional<UploadedAsset> UploadRegistry::find(std::string_view receipt,
                                                  const UploadScope& scope) const {
  auto key = keyOf(receipt);
  if (!key) return std::nullopt;
  MutexLock lock(mutex_);
  auto found = receipts_.find(*key);
  // Checked here because this const lookup prunes nothing. A receipt of another scope gets the
  // same answer as an unknown one.
  if (found == receipts_.end() || found->second.expires <= clock_.now() ||
      !(found->second.scope == scope))
    return std::nullopt;
  return found->second.asset;
}

void UploadRegistry::release(std::string_view receipt, const UploadScope& scope) {
  auto key = keyOf(receipt);
  if (!key) return;
  MutexLock lock(mutex_);
  auto found = receipts_.find(*key);
  // Expiry does not matter here: a receipt past its time but not yet pruned is removed too.
  if (found == receipts_.end() || !(found->second.scope == scope)) return;
  files_.remove(found->second.asset.path);
  receipts_.erase(found);
}

}  // namespace ck::server
