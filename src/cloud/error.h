// How the cloud service (and every other platform call) reports a failure.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "base/value.h"

namespace ck::cloud {

// Domain of the cloud service's own failures.
inline constexpr const char* kErrorDomain = "CKErrorDomain";
// User-info key of the retry hint, a number of seconds.
inline constexpr const char* kRetryAfterKey = "CKRetryAfter";
// User-info key of the error's own description text.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
// User-info key under which a partial failure lists its per-record errors.
inline constexpr const char* kPartialErrorsKey = "CKPartialErrors";

// The cloud service's error codes, the platform's raw values: every code the
// helper names, produces or decides on is named here and nowhere else.
enum ErrorCode : int64_t {
  kInternalError = 1,
  kPartialFailure = 2,
  kNetworkUnavailable = 3,
  kNetworkFailure = 4,
  kBadContainer = 5,
  kServiceUnavailable = 6,
  kRequestRateLimited = 7,
  kMissingEntitlement = 8,
  kNotAuthenticated = 9,
  kPermissionFailure = 10,
  kUnknownItem = 11,
  kInvalidArguments = 12,
  kResultsTruncated = 13,
  kServerRecordChanged = 14,
  kServerRejectedRequest = 15,
  kAssetFileNotFound = 16,
  kAssetFileModified = 17,
  kIncompatibleVersion = 18,
  kConstraintViolation = 19,
  kOperationCancelled = 20,
  kChangeTokenExpired = 21,
  kBatchRequestFailed = 22,
  kZoneBusy = 23,
  kBadDatabase = 24,
  kQuotaExceeded = 25,
  kZoneNotFound = 26,
  kLimitExceeded = 27,
  kUserDeletedZone = 28,
  kReferenceViolation = 31,
  kServerResponseLost = 34,
};

struct Error {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
  // Entries of any kind: text, numbers, lists, maps, nested errors (as ck::Other).
  Map userInfo;
  // The service's own id of the answer that reported the error, which its
  // operator can look up; empty when none came. For the log only: the host
  // is never shown it. Given a default so that initialisers may leave it out.
  std::string serviceUUID = {};

  bool isCloud(int64_t c) const { return domain == kErrorDomain && code == c; }
};

// A cloud-service error whose user info holds exactly its description.
Error makeCloudError(int64_t code, std::string description);

// No thread could be started to run an operation or task: the process is out
// of threads for now, worth a retry shortly.
Error threadStartFailure(const std::exception& reason);

}  // namespace ck::cloud
