/*
 * Builds the error values that local cloud operations report, and translates store failures and
 * other caught exceptions into them. cloudErrorOfCaughtFailure feeds cloudError, so both paths end
 * in the same codes and messages.
 */
#include "cloud/local/local_errors.h"

namespace ck::cloud::local {
namespace {

// Seconds after which a store held busy by another process is worth a retry.
constexpr int64_t kBusyRetryAfterSeconds = 1;

// A stored record whose fields cannot be decoded.
Error recordUnreadable() {
  return makeCloudError(kInternalError,
                        "The stored record is damaged: its fields cannot be read; saving or "
                        "deleting it replaces it");
}

Error assetFileNotFound() {
  return makeCloudError(kAssetFileNotFound, "Asset file could not be read for upload");
}

Error assetNotStored() {
  return makeCloudError(kInternalError,
                        "Asset file could not be copied into the local cloud store");
}

}  // namespace

Error zoneNotFound() { return makeCloudError(kZoneNotFound, "Zone does not exist"); }

// Also the answer for deleting a record that is already a tombstone.
Error recordNotFound() { return makeCloudError(kUnknownItem, "Record does not exist"); }

// The zone fetch returns this for a token that does not decode, that carries another incarnation,
// or that is ahead of the zone, such as count 9 when the zone stands at 7.
Error changeTokenExpired() {
  return makeCloudError(kChangeTokenExpired,
                        "Change token expired: the zone was deleted and re-created, or the token "
                        "is not one of this zone's");
}

Error recordTooLarge(size_t bytes, size_t limit) {
  return makeCloudError(kLimitExceeded, "Record too large: " + std::to_string(bytes) +
                                            " bytes of fields other than assets, at most " +
                                            std::to_string(limit));
}

Error atomicBatchFailed() {
  return makeCloudError(kBatchRequestFailed,
                        "Not saved: another item of this atomic request failed");
}

// There is no default case, so a compiler that checks enum switches can point out a code added to
// StoreFailure but not handled here.
Error cloudError(const StoreFailure& failure) {
  std::string context = failure.context();
  switch (failure.code()) {
    case StoreFailure::Code::kBusy: {
      Error e = makeCloudError(kZoneBusy, "The local cloud store is busy: " + context);
      // Of these errors only the busy one carries a retry time, here 1 second.
      e.userInfo.set(kRetryAfterKey, Value(kBusyRetryAfterSeconds));
      return e;
    }
    case StoreFailure::Code::kCannotOpen:
      return makeCloudError(kServiceUnavailable,
                            "The local cloud store cannot be opened: " + context);
    // This and the next two cases concern a single record or asset; their fixed messages leave the
    // failure's context out.
    case StoreFailure::Code::kAssetSourceUnreadable:
      return assetFileNotFound();
    case StoreFailure::Code::kAssetWriteFailed:
      return assetNotStored();
    case StoreFailure::Code::kDamagedData:
      return recordUnreadable();
    // Leaves the switch for the general internal error below, which keeps the context.
    case StoreFailure::Code::kFailed:
      break;
  }
  return makeCloudError(kInternalError, "The local cloud store failed: " + context);
}

Error cloudErrorOfCaughtFailure() {
  try {
    // Rethrows the exception being handled so that its type can be matched. With none in flight,
    // this statement would end the process through std::terminate; an exception not derived from
    // std::exception passes on to the caller.
    throw;
  } catch (const StoreFailure& failure) {
    return cloudError(failure);
  } catch (const std::exception& other) {
    // Out of memory and the like: a failure of the store's work all the same.
    return cloudError(StoreFailure(StoreFailure::Code::kFailed, other.what()));
  }
}

}  // namespace ck::cloud::local
