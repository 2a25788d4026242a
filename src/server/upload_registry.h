// The upload URLs handed out and the receipts of finished uploads: both
// expire, both are bounded, and both are kept under a digest of their secret
// so that a lookup never compares secrets themselves.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/file_system.h"
#include "base/mutex.h"
#include "server/asset_links.h"
#include "server/clock.h"

namespace ck::server {

struct UploadLimits {
  size_t maxPendingUploads = 10'000;
  size_t maxReceipts = 10'000;  // finished uploads plus those under way
  std::chrono::seconds uploadLifetime{std::chrono::minutes(15)};
  std::chrono::seconds receiptLifetime{std::chrono::hours(1)};
};

// Where an upload may be used: the container as the store keys it, and the zone.
struct UploadScope {
  std::string container;
  std::string zoneName;
  bool operator==(const UploadScope&) const = default;
};

// A full registry: the seconds until room is expected.
struct RegistryFull {
  std::chrono::seconds retryAfter;
};

class UploadRegistry {
 public:
  // Receipts' files are removed through `files`.
  UploadRegistry(const Clock& clock, UploadLimits limits, FileSystem& files = systemFileSystem());
  // Removes the files of all receipts still held.
  ~UploadRegistry();
  UploadRegistry(const UploadRegistry&) = delete;
  UploadRegistry& operator=(const UploadRegistry&) = delete;

  // `count` new upload ids for `scope`, all or none.
  std::variant<std::vector<std::string>, RegistryFull> openUploads(const UploadScope& scope,
                                                                   size_t count);

  // Takes the pending upload `id` out, so that it is used at most once, and
  // reserves room for its receipt; the caller ends the claim with
  // addReceipt() or abandon(). Nothing when the id is unknown, used or
  // expired; RegistryFull, with the id left pending, when receipts have no
  // room.
  using Claim = std::variant<UploadScope, RegistryFull>;
  std::optional<Claim> claim(std::string_view id);
  // A receipt for the claimed upload `asset`, whose file is now in the
  // registry's care (removed if no receipt can be made).
  std::string addReceipt(const UploadScope& scope, const UploadedAsset& asset);
  void abandon();

  std::optional<UploadedAsset> find(std::string_view receipt, const UploadScope& scope) const;
  // Forgets the receipt and removes its file.
  void release(std::string_view receipt, const UploadScope& scope);

 private:
  struct Pending {
    UploadScope scope;
    Clock::TimePoint expires;
  };
  struct Receipt {
    UploadScope scope;
    UploadedAsset asset;
    Clock::TimePoint expires;
  };

  void pruneExpired(Clock::TimePoint now) REQUIRES(mutex_);

  const Clock& clock_;
  const UploadLimits limits_;
  FileSystem& files_;
  mutable Mutex mutex_;
  // Keyed by the SHA-256 of the id or receipt.
  std::unordered_map<std::string, Pending> pending_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, Receipt> receipts_ GUARDED_BY(mutex_);
  size_t claimed_ GUARDED_BY(mutex_) = 0;
};

}  // namespace ck::server
