/*
 * Builds the error values of the local cloud, each pairing a service code with readable text. The
 * limit errors add the measured and the allowed figure, a partial failure carries its item errors
 * in `userInfo`, and an exception from the store is sorted by its dynamic type into busy,
 * unavailable or internal.
 */
#include "cloud/local/local_errors.h"

#include <filesystem>

#include "cloud/local/sqlite_connection.h"

namespace ck::cloud::local {
namespace {

// Seconds after which a store held busy by another process is worth a retry.
constexpr int64_t kBusyRetryAfterSeconds = 1;

}  // namespace

Error zoneNotFound() { return makeCloudError(kZoneNotFound, "Zone does not exist"); }

Error recordNotFound() { return makeCloudError(kUnknownItem, "Record does not exist"); }

Error recordUnreadable() {
  return makeCloudError(kInternalError,
                        "The stored record is damaged: its fields cannot be read; saving or "
                        "deleting it replaces it");
}

Error changeTokenExpired() {
  return makeCloudError(kChangeTokenExpired,
                        "Change token expired: the zone was deleted and re-created, or the token "
                        "is not one of this zone's");
}

Error tooManyItems(size_t count, size_t limit) {
  return makeCloudError(kLimitExceeded, "Too many items in one request: " + std::to_string(count) +
                                            " records and deletions, at most " +
                                            std::to_string(limit));
}

Error recordTooLarge(size_t bytes, size_t limit) {
  return makeCloudError(kLimitExceeded, "Record too large: " + std::to_string(bytes) +
                                            " bytes of fields other than assets, at most " +
                                            std::to_string(limit));
}

Error assetFileNotFound() {
  return makeCloudError(kAssetFileNotFound, "Asset file could not be read for upload");
}

Error assetNotStored() {
  return makeCloudError(kInternalError,
                        "Asset file could not be copied into the local cloud store");
}

Error atomicBatchFailed() {
  return makeCloudError(kBatchRequestFailed,
                        "Not saved: another item of this atomic request failed");
}

// The item errors travel under `kPartialErrorsKey`; the message itself names no item, so a caller
// has to read the map to learn which ones failed.
Error partialFailure(Map itemErrors) {
  Error e = makeCloudError(kPartialFailure, "Failed to modify some items");
  e.userInfo.set(kPartialErrorsKey, Value(std::move(itemErrors)));
  return e;
}

// Domain D, code 5 and text T become "<D 5: T>".
Other describe(const Error& error) {
  return Other{"<" + error.domain + " " + std::to_string(error.code) + ": " +
               error.localizedDescription + ">"};
}

// Goes from the most specific cause to the least. The casts are on pointers, so an exception of
// another type gives null and falls through to the next test instead of throwing.
Error storeFailure(const std::exception& failure) {
  std::string what = failure.what();
  if (auto* sqlite = dynamic_cast<const SqliteError*>(&failure)) {
    if (sqlite->isBusy()) {
      // Only this outcome carries a retry delay, since only here is waiting expected to help.
      Error e = makeCloudError(kZoneBusy, "The local cloud store is busy: " + what);
      e.userInfo.set(kRetryAfterKey, Value(kBusyRetryAfterSeconds));
      return e;
    }
    if (sqlite->isCannotOpen())
      return makeCloudError(kServiceUnavailable, "The local cloud store cannot be opened: " + what);
  }
  // Trouble with the store's directories arises outside SQLite but gets the same code as a
  // database that cannot be opened. What is left, including other SQLite errors, is reported as
  // internal.
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&failure))
    return makeCloudError(kServiceUnavailable, "The local cloud store cannot be opened: " + what);
  return makeCloudError(kInternalError, "The local cloud store failed: " + what);
}

}  // namespace ck::cloud::local
